#include "startup/listener.hpp"

#include <string>

#include "http/limits.hpp"
#include "platform/system_error.hpp"
#include "startup/fatal_stop.hpp"

namespace ombrix::startup {
namespace {

// Not a fatal stop: the user asked for this port, and is told so with a status of its own.
inline constexpr int explicit_port_exit_status = 1;

[[noreturn]] void refuse_explicit_port(std::uint16_t port, const std::error_code& error)
{
    exit_with_line("could not bind 127.0.0.1:" + std::to_string(port) + ": " + platform::describe_error(error),
                   explicit_port_exit_status);
}

// The port the system gave a listener bound on port 0.
std::uint16_t announced_port_of(const platform::Socket& socket)
{
    auto port = platform::local_port(socket);
    if (!port) fatal_stop("local_addr", port.error());
    return *port;
}

} // namespace

Result<platform::Socket> bind_loopback(std::uint16_t port)
{
    Result<platform::Socket> socket = platform::listen_on_loopback(port, platform::largest_listen_backlog());
    // Each accepted connection starts with the cap: a client that stops reading leaves at most
    // that much unsent in the kernel, rather than as much as the send buffer holds.
    if (socket) platform::limit_unsent(*socket, http::unsent_cap_bytes);
    return socket;
}

Listener open_listener(std::optional<std::uint16_t> port)
{
    if (port) {
        auto socket = bind_loopback(*port);
        if (!socket) refuse_explicit_port(*port, socket.error());
        std::uint16_t announced = *port != 0 ? *port : announced_port_of(*socket);
        return {std::move(*socket), announced};
    }

    for (std::uint16_t preferred : preferred_ports) {
        if (auto socket = bind_loopback(preferred)) return {std::move(*socket), preferred};
    }
    auto socket = bind_loopback(0);
    if (!socket) fatal_stop("could not bind any port", socket.error());
    std::uint16_t announced = announced_port_of(*socket);
    return {std::move(*socket), announced};
}

} // namespace ombrix::startup
