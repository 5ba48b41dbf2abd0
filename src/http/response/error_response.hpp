#pragma once
// The plain-text error responses.

#include <cstdint>
#include <string_view>

#include "http/connection/connection.hpp"
#include "http/response/response_heads.hpp"

namespace ombrix::http {

struct ErrorResponse {
    std::uint16_t status;
    std::string_view reason;
    std::string_view body;
};

inline constexpr ErrorResponse bad_request{400, "Bad Request", "400 bad request"};
inline constexpr ErrorResponse forbidden{403, "Forbidden", "403 forbidden"};
inline constexpr ErrorResponse forbidden_directory{403, "Forbidden", "403 forbidden (directory)"};
inline constexpr ErrorResponse not_found{404, "Not Found", "404 not found"};
inline constexpr ErrorResponse method_not_allowed{405, "Method Not Allowed", "405 method not allowed"};

// Sends the head of `response` and, unless `head_only`, its body; a failed send of the head
// leaves the body unsent (the connection keeps the failure).
void send_error_response(Connection& connection, const ErrorResponse& response, HeadOnly head_only);

} // namespace ombrix::http
