#include "http/connection_handler.hpp"

#include <utility>

#include "http/connection.hpp"
#include "http/content_type.hpp"
#include "http/decide_reply.hpp"
#include "http/error_response.hpp"
#include "http/line_reader.hpp"
#include "http/request_head.hpp"
#include "http/response_heads.hpp"
#include "http/serve_file.hpp"
#include "resolve/resolve_target.hpp"

namespace ombrix::http {
namespace {

// The plain-text answer of an error reply.
const ErrorResponse& error_response_for(Reply reply) noexcept
{
    switch (reply) {
    case Reply::bad_request: return bad_request;
    case Reply::method_not_allowed: return method_not_allowed;
    case Reply::forbidden_directory: return forbidden_directory;
    case Reply::not_found: return not_found;
    default: return forbidden;
    }
}

// Sends what `decision` says; `resolution` holds the open file for the replies that send one.
void send_reply(Connection& connection, const Decision& decision, const resolve::Resolution& resolution)
{
    switch (decision.reply) {
    case Reply::silence: return;
    case Reply::bad_request:
    case Reply::method_not_allowed:
    case Reply::forbidden:
    case Reply::forbidden_directory:
    case Reply::not_found:
        send_error_response(connection, error_response_for(decision.reply), decision.head_only);
        return;
    case Reply::whole_file:
        send_whole_file(connection, content_type_for(resolution.joined_path), resolution.file, resolution.length,
                        decision.head_only);
        return;
    case Reply::partial_file:
        send_file_range(connection, content_type_for(resolution.joined_path), resolution.file, decision.range,
                        resolution.length, decision.head_only);
        return;
    case Reply::unsatisfiable_range: connection.send(format_unsatisfiable_head(resolution.length)); return;
    }
}

} // namespace

void handle_connection(platform::Socket socket, Slot slot, std::string site_root)
{
    Connection connection(std::move(socket), std::move(slot));
    LineReader reader(connection, request_head_cap);

    RequestHead head = read_request_head(reader);
    if (!connection.head_read()) return; // cut to make room for a newer connection
    resolve::Resolution resolution;
    Decision decision = decide_reply(head, [&]() -> const resolve::Resolution& {
        resolution = resolve::resolve_target(site_root, head.target());
        return resolution;
    });
    send_reply(connection, decision, resolution);
}

} // namespace ombrix::http
