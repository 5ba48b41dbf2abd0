#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "http/connection/connection_end.hpp"
#include "platform/peer_owner.hpp"
#include "platform/socket.hpp"

namespace ombrix::http {

// Reads one request from `connection`, answers it with a file under `site_root` or an error
// response, and ends the connection, its slot first. A connection cut while its head
// was coming gets no answer. `peer`, the owner of its peer as the accept found it (nothing where
// owners cannot be told): another user's program gets 403. Owns every argument; reports nothing
// to anyone.
void handle_connection(HeldSocket connection, std::string site_root, std::optional<platform::PeerOwner> peer);

} // namespace ombrix::http
