#pragma once
// The loopback listener and the port policy.

#include <array>
#include <cstdint>
#include <optional>

#include "platform/socket.hpp"
#include "result.hpp"

namespace ombrix::startup {

inline constexpr std::array<std::uint16_t, 6> preferred_ports{8080, 8081, 8082, 8083, 8084, 8090};

struct Listener {
    platform::Socket socket;
    std::uint16_t port; // the announced port, never 0
};

// One attempt: a listening socket on 127.0.0.1:`port` (0: the system's choice), whose connections
// start with http::unsent_cap_bytes as their unsent cap. Prints nothing.
Result<platform::Socket> bind_loopback(std::uint16_t port);

// The explicit port, else the first free preferred port, else one the system picks.
// Returns only on success: an explicit port that fails ends the process with status 1,
// anything else that fails with a fatal stop.
Listener open_listener(std::optional<std::uint16_t> port);

} // namespace ombrix::startup
