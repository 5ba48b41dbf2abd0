#pragma once

#include <string_view>

namespace ombrix::http {

// Whether a Host header value names this machine's loopback: "localhost", a name ending in
// ".localhost" (either with one trailing dot too), an IPv4 literal in 127.0.0.0/8 or "[::1]",
// in any case, with or without a port. Anything else may be a name an outside site has rebound to 127.0.0.1.
bool is_loopback_host(std::string_view host) noexcept;

} // namespace ombrix::http
