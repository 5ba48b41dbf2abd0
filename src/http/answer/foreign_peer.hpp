#pragma once
// Whose programs are served: the user's own, and root's, who can read the files anyway.

#include <optional>

#include "platform/peer_owner.hpp"

namespace ombrix::http {

// Whether peers' owners are asked of the system: off where the start found that it cannot tell.
enum class PeerCheck : unsigned char { off, on };

// Whether a request from a peer of `owner` is refused (403). Nothing means the system cannot
// tell owners apart on this machine (found at start): everyone is served, as the user's own
// browser must be. An owner the system could not name is refused: it may be anyone.
bool is_foreign_peer(std::optional<platform::PeerOwner> owner) noexcept;

} // namespace ombrix::http
