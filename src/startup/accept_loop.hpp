#pragma once

#include <cstddef>
#include <string>

#include "platform/socket.hpp"

namespace ombrix::startup {

inline constexpr std::size_t worker_stack_bytes = 2 * 1024 * 1024;

// Accepts connections for ever, each served by a detached worker thread of its own that
// gets a copy of `site_root`. Ends the process only when a thread cannot be started.
[[noreturn]] void run_accept_loop(const platform::Socket& listener, const std::string& site_root);

} // namespace ombrix::startup
