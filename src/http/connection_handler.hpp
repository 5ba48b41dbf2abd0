#pragma once

#include <cstddef>
#include <string>

#include "platform/socket.hpp"

namespace ombrix::http {

// Reads one request from `connection`, answers it with a file under `site_root` or an error
// response, and closes the connection. Owns both arguments; reports nothing to anyone.
void handle_connection(platform::Socket connection, std::string site_root);

} // namespace ombrix::http
