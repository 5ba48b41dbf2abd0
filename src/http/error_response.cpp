/*
 * Sends an error's head, then its body; a head-only reply still states the body's size, and a
 * failed head ends the sending.
 */
#include "http/error_response.hpp"

#include "http/response_heads.hpp"
#include "http/send_all.hpp"

namespace ombrix::http {

Result<void> send_error_response(const platform::Socket& socket, const ErrorResponse& response, HeadOnly head_only)
{
    auto sent = send_all(socket, format_error_head(response.status, response.reason, response.body.size()));
    if (!sent || head_only == HeadOnly::yes) return sent;
    return send_all(socket, response.body);
}

} // namespace ombrix::http
