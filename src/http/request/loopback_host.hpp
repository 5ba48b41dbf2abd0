#pragma once
// What a request's Host line names: this machine's loopback, or another machine.

#include <cstdint>
#include <string_view>

namespace ombrix::http {

// What the Host lines of a request name: none came, each named the loopback, or one named
// something else, which may be a name an outside site has rebound to 127.0.0.1.
enum class HostName : std::uint8_t { absent, loopback, elsewhere };

// Whether a Host header value names this machine's loopback: "localhost", a name ending in
// ".localhost" (either with one trailing dot too), an IPv4 literal in 127.0.0.0/8 or "[::1]",
// in any case, with or without a port. Anything else may be a name an outside site has rebound to 127.0.0.1.
bool is_loopback_host(std::string_view host) noexcept;

// The word for one Host value: loopback when is_loopback_host, else elsewhere.
inline HostName host_name_of(std::string_view host) noexcept
{
    return is_loopback_host(host) ? HostName::loopback : HostName::elsewhere;
}

} // namespace ombrix::http
