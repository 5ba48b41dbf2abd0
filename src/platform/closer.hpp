#pragma once
// The end of answered connections, waited for by one thread for all of them.

#include <chrono>
#include <cstddef>

#include "platform/socket.hpp"

namespace ombrix::platform {

// Hands `socket`, whose sending side is already shut down, to the process's closer: one thread
// that reads and drops what each peer still sends until the peer closes its side, `bytes` have
// come or `time` has passed, and then closes the socket. A worker that waited for this itself
// would stay awake, holding its thread, for a round trip to a client that has its answer.
// True when the closer took the socket (it is then empty); false, leaving it as it was, where
// there is no closer (Windows, POSIX systems without epoll) or it could not be started: the
// caller then waits itself.
bool hand_to_closer(Socket& socket, std::chrono::milliseconds time, std::size_t bytes) noexcept;

// Starts the closer now, while the process has descriptors and memory to spare, rather than at
// the first hand-over. A failure is not reported: hand_to_closer tries again.
void start_closer() noexcept;

} // namespace ombrix::platform
