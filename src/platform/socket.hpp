#pragma once
// TCP sockets: the loopback listener and the connections it accepts.

#include <cstddef>
#include <cstdint>
#include <span>

#include "result.hpp"

namespace ombrix::platform {

// An owned socket handle; closes itself. Movable, not copyable.
class Socket {
public:
    using Native = std::intptr_t;

    Socket() noexcept = default;
    explicit Socket(Native handle) noexcept : handle_(handle) {}
    Socket(Socket&& other) noexcept : handle_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }

    bool is_open() const noexcept { return handle_ != invalid; }
    Native native() const noexcept { return handle_; }
    Native release() noexcept;
    // Closes the handle, if open; a failure of the close is dropped.
    void close() noexcept;

    static constexpr Native invalid = -1;

private:
    Native handle_ = invalid;
};

// Creates a non-inheritable IPv4 TCP socket bound to 127.0.0.1:`port` and listening
// with `backlog`. Port 0 lets the system choose. A port held by another listening
// socket always fails.
Result<Socket> listen_on_loopback(std::uint16_t port, int backlog);

// The port of the socket's local address.
Result<std::uint16_t> local_port(const Socket& socket);

// Waits for the next connection; the new socket is not inheritable.
Result<Socket> accept_connection(const Socket& listener);

// A second, non-inheritable handle on the same connection.
Result<Socket> duplicate_socket(const Socket& socket);

// One receive of up to `buffer.size()` bytes. 0 means end of stream, which includes a
// receiving side that has been shut down. A call interrupted before data arrived is repeated.
Result<std::size_t> receive_some(const Socket& socket, std::span<std::byte> buffer);

// One send of up to `bytes.size()` bytes (capped at INT_MAX); returns how many were
// accepted. Never raises a signal when the peer has gone; nothing is retried.
Result<std::size_t> send_some(const Socket& socket, std::span<const std::byte> bytes);

} // namespace ombrix::platform
