#pragma once
// One accepted connection: its socket, its receive buffer, its send state and its end.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

#include "http/http_error.hpp"
#include "platform/socket.hpp"
#include "result.hpp"

namespace ombrix::http {

// The send loop through which every byte of an answer passes: hands `bytes` to `send_some` until
// all are accepted. A failure of a call ends it at once, unretried; a call that accepts nothing
// ends it with HttpError::zero_bytes_written. An empty buffer makes no call at all.
template <class SendSome>
Result<void> send_all_with(SendSome&& send_some, std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        Result<std::size_t> sent = send_some(bytes);
        if (!sent) return std::unexpected(sent.error());
        if (*sent == 0) return std::unexpected(make_error_code(HttpError::zero_bytes_written));
        bytes = bytes.subspan(*sent);
    }
    return {};
}

// Owns the accepted socket for the whole of a request and its answer. Every byte of the request
// is received through it and every byte of the answer sent through it. Neither copied nor moved:
// the line reader holds on to it.
class Connection {
public:
    // Each receive asks for the whole buffer; it is taken once, with the connection.
    static constexpr std::size_t receive_buffer_bytes = 8192;

    explicit Connection(platform::Socket socket);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // The connection's end, whatever path the request took: the socket is closed.
    ~Connection();

    // One receive into the connection's buffer. Returns the bytes received, valid until the next
    // receive; none at the end of the stream (which includes a receiving side shut down).
    Result<std::span<const char>> receive();

    // Sends every byte of `bytes` (send_all_with over the socket), unless an earlier send on this
    // connection failed: then it sends nothing, so an answer cut short stays cut. Returns false
    // once any send has failed.
    bool send(std::span<const std::byte> bytes);
    bool send(std::string_view text);

    // Why the first failed send failed; empty while every send has gone out whole.
    std::error_code send_failure() const noexcept { return send_failure_; }

private:
    platform::Socket socket_;
    std::unique_ptr<char[]> receive_buffer_;
    std::error_code send_failure_;
};

} // namespace ombrix::http
