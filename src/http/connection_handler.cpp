#include "http/connection_handler.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "http/answer/decide_reply.hpp"
#include "http/connection/connection.hpp"
#include "http/connection/connection_end.hpp"
#include "http/limits.hpp"
#include "http/request/line_reader.hpp"
#include "http/request/request_head.hpp"
#include "http/response/response.hpp"
#include "platform/peer_owner.hpp"
#include "resolve/resolve_target.hpp"

namespace ombrix::http {

void handle_connection(HeldSocket held, std::string site_root, std::optional<platform::PeerOwner> peer)
{
    Connection connection(std::move(held));
    LineReader reader(connection, request_head_cap);

    RequestHead head = read_request_head(reader);
    if (!connection.begin_answer()) return; // cut to make room for a newer connection
    // The answer, and the file it holds open, end with the send: the drain in end_connection may
    // last a second, and on Windows an open file cannot be renamed or deleted.
    send_response(connection, decide_reply(head, peer, [&](std::string_view path) {
                      return resolve::open_request_path(site_root, path);
                  }));
    end_connection(connection);
}

} // namespace ombrix::http
