#pragma once
// The one path by which the server writes bytes to a connection.

#include <cstddef>
#include <span>
#include <string_view>

#include "http/http_error.hpp"
#include "platform/socket.hpp"
#include "result.hpp"

namespace ombrix::http {

// Hands `bytes` to `send_some` until all are accepted. A failure of a call ends it at once,
// unretried; a call that accepts nothing ends it with HttpError::zero_bytes_written. An empty
// buffer makes no call at all.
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

// Writes every byte of `bytes` to the connection.
Result<void> send_all(const platform::Socket& socket, std::span<const std::byte> bytes);
Result<void> send_all(const platform::Socket& socket, std::string_view text);

} // namespace ombrix::http
