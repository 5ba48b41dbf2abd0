#pragma once
// TCP sockets: the loopback listener and the connections it accepts.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/unique_handle.hpp"
#include "result.hpp"

namespace ombrix::platform {

struct SocketCloser {
    static void close(std::intptr_t handle) noexcept;
};

// An owned socket handle; closes itself. Movable, not copyable.
using Socket = UniqueHandle<SocketCloser>;

// Creates a non-inheritable IPv4 TCP socket bound to 127.0.0.1:`port` and listening
// with `backlog`. Port 0 lets the system choose. A port held by another listening
// socket always fails.
Result<Socket> listen_on_loopback(std::uint16_t port, int backlog);

// The longest backlog of connections not yet accepted that the system lets a listener have: a
// flood of connects then waits there for the accept loop instead of being dropped and retried
// by the client's system seconds later.
int largest_listen_backlog() noexcept;

// Caps what a connection leaves unsent in the kernel beyond what is in flight at `bytes`: a send
// takes no more once that much waits, and room is reported only below it. Set on a listener, the
// connections it accepts start with it. On POSIX it is TCP_NOTSENT_LOWAT where the system has
// it; elsewhere (Windows) nothing is done, the send buffer alone bounding what waits. A failure
// changes nothing.
void limit_unsent(const Socket& socket, std::size_t bytes) noexcept;

// The port of the socket's local address.
Result<std::uint16_t> local_port(const Socket& socket);

// Connects to 127.0.0.1:`port`; the socket is not inheritable. For the start's own checks.
Result<Socket> connect_to_loopback(std::uint16_t port);

// Waits for the next connection; the new socket is not inheritable.
Result<Socket> accept_connection(const Socket& listener);

// One receive of up to `buffer.size()` bytes. 0 means end of stream, which includes a
// receiving side that has been shut down. A call interrupted before data arrived is repeated.
Result<std::size_t> receive_some(const Socket& socket, std::span<std::byte> buffer);

// One send of up to `bytes.size()` bytes (capped at INT_MAX); returns how many were
// accepted. Never raises a signal when the peer has gone; nothing is retried.
Result<std::size_t> send_some(const Socket& socket, std::span<const std::byte> bytes);

// Readies a connection for send_some_now; once is enough. Other calls on it go on as before.
Result<void> prepare_sends_now(const Socket& socket);

// One send as send_some that never waits for room in the socket's buffer: 0 when it had none.
// The socket must have been readied by prepare_sends_now.
Result<std::size_t> send_some_now(const Socket& socket, std::span<const std::byte> bytes);

// Waits until the socket has room to send, at most `timeout` (without one, for as long as it
// takes). True when there is room, or something (a failure, the peer's end) that the next send
// reports; false when the time ran out first.
Result<bool> wait_for_room(const Socket& socket, std::optional<std::chrono::milliseconds> timeout);

// Shuts down the sending side of a connection: the peer reads the end of the stream after every
// byte sent before. Receiving goes on.
Result<void> shutdown_sending(const Socket& socket);

// Cuts a connection from outside the thread that serves it: both of its sides are shut down, so
// that a receive already waiting on it, and every later one, ends (with the end of the stream or
// a failure), and the peer sees its end. The socket stays open: its owner still closes it.
Result<void> cut_connection(const Socket& socket);

// One receive as receive_some, after waiting at most `timeout` for the socket to have something
// to give (bytes, the peer's end or a failure); fails with std::errc::timed_out when nothing came.
Result<std::size_t> receive_some_within(const Socket& socket, std::span<std::byte> buffer,
                                        std::chrono::milliseconds timeout);

// Lets the process hold as many connections as the system allows it: on POSIX the soft limit
// on open descriptors is raised to the hard one (a desktop session often starts programs at
// 1,024, which a thousand idle local connections would use up, stopping service for everyone).
// Nothing to do on Windows, whose sockets have no such limit. A failure changes nothing.
void raise_connection_limit() noexcept;

} // namespace ombrix::platform
