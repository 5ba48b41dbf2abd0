#include "http/connection_handler.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "http/connection.hpp"
#include "http/connection_end.hpp"
#include "http/content_type.hpp"
#include "http/decide_reply.hpp"
#include "http/error_response.hpp"
#include "http/foreign_peer.hpp"
#include "http/limits.hpp"
#include "http/line_reader.hpp"
#include "http/request_head.hpp"
#include "http/response_heads.hpp"
#include "http/serve_file.hpp"
#include "resolve/resolve_target.hpp"

namespace ombrix::http {
namespace {

// Sends what `answer` decided: nothing, an error response, or from its open file the whole
// file, a range of it, or the 416 head. The one mapping from a Reply to what goes on the wire.
void send_reply(Connection& connection, const Answer& answer)
{
    const Decision& decision = answer.decision;
    const resolve::Resolution& file = answer.resolution;
    switch (decision.reply) {
    case Reply::silence: return;
    case Reply::bad_request: send_error_response(connection, bad_request, decision.head_only); return;
    case Reply::method_not_allowed: send_error_response(connection, method_not_allowed, decision.head_only); return;
    case Reply::forbidden: send_error_response(connection, forbidden, decision.head_only); return;
    case Reply::forbidden_directory: send_error_response(connection, forbidden_directory, decision.head_only); return;
    case Reply::not_found: send_error_response(connection, not_found, decision.head_only); return;
    case Reply::whole_file:
        send_whole_file(connection, content_type_for(file.joined_path), file.file, file.length, answer.validators,
                        decision.head_only);
        return;
    case Reply::partial_file:
        send_file_range(connection, content_type_for(file.joined_path), file.file, decision.range, file.length,
                        answer.validators, decision.head_only);
        return;
    case Reply::not_modified: connection.send(format_not_modified_head(answer.validators)); return;
    case Reply::unsatisfiable_range: connection.send(format_unsatisfiable_head(file.length)); return;
    }
}

} // namespace

void handle_connection(platform::Socket socket, Slot slot, std::string site_root,
                       std::optional<platform::PeerOwner> peer)
{
    Connection connection(std::move(socket), std::move(slot));
    LineReader reader(connection, request_head_cap);

    RequestHead head = read_request_head(reader);
    if (!connection.head_read()) return; // cut to make room for a newer connection
    // The answer, and the file it holds open, end with the send: the drain in end_connection may
    // last a second, and on Windows an open file cannot be renamed or deleted.
    send_reply(connection, decide_reply(head, peer, [&](std::string_view path) {
                   return resolve::open_request_path(site_root, path);
               }));
    end_connection(connection);
}

} // namespace ombrix::http
