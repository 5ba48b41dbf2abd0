#pragma once
// Failures of the program's own making on a connection, as error codes.

#include <cstdint>
#include <system_error>

namespace ombrix::http {

enum class HttpError : std::uint8_t {
    zero_bytes_written = 1, // a send call accepted nothing
    request_head_too_large, // request line and headers passed the cap
};

const std::error_category& http_error_category() noexcept;

inline std::error_code make_error_code(HttpError error) noexcept
{
    return {static_cast<int>(error), http_error_category()};
}

} // namespace ombrix::http

template <>
struct std::is_error_code_enum<ombrix::http::HttpError> : std::true_type {};
