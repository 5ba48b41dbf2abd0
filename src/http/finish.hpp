#pragma once
// The end of a connection, after its answer.

#include "http/closer.hpp"
#include "http/connection.hpp"

namespace ombrix::http {

// Ends `connection` (it holds no socket after), the one place the rule for closing lives.
// After an answer that went out whole, it closes in stages: shuts down the sending side, then
// reads and drops what the peer still sends until the peer closes its side, within drain_time
// and drain_bytes (http/limits.hpp), then closes. Closing with request bytes unread (a pipelined
// request, a body) would reset the connection, and a reset throws away whatever of the answer
// has not reached the client yet; such bytes may arrive at any time after the request, so every
// answer is drained. A browser closes its side as soon as it has the answer, which ends the
// wait. `closer`, when there is one, does the waiting, so that the worker ends at once; without
// one (Windows, systems without epoll, a closer that could not start or had no memory) the
// worker waits itself, and while it does the connection keeps its place but may be cut for a
// newcomer at the bound. When nothing was sent, or a send failed, there is no answer to save:
// it closes at once. The connection's place is left before its socket is closed or handed over.
void finish(Connection& connection, Closer* closer) noexcept;

// finish with the process's closer (process_closer()).
void finish(Connection& connection) noexcept;

} // namespace ombrix::http
