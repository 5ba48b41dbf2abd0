/*
 * Sends an error as a head and then its body; the head states the body's length even when the body
 * is withheld.
 */
#include "http/response/error_response.hpp"

#include "http/response/response_heads.hpp"

namespace ombrix::http {

void send_error_response(Connection& connection, const ErrorResponse& response, HeadOnly head_only)
{
    connection.send(format_error_head(response.status, response.reason, response.body.size()));
    if (head_only == HeadOnly::no) connection.send(response.body);
}

} // namespace ombrix::http
