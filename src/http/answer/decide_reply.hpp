#pragma once
// What to answer a request, as a Response: a function of its head and, when the head alone does
// not settle it, of what its target resolved to. No I/O: the handler reads, decides, then sends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http/answer/conditional.hpp"
#include "http/answer/refusals.hpp"
#include "http/request/request_head.hpp"
#include "http/response/response.hpp"
#include "resolve/resolve_target.hpp"

namespace ombrix::http {

// The plain-text error answers: status, reason phrase and body.
struct ErrorText {
    std::uint16_t status;
    std::string_view reason;
    std::string_view body;
};
inline constexpr ErrorText bad_request{400, "Bad Request", "400 bad request"};
inline constexpr ErrorText forbidden{403, "Forbidden", "403 forbidden"};
inline constexpr ErrorText forbidden_directory{403, "Forbidden", "403 forbidden (directory)"};
inline constexpr ErrorText not_found{404, "Not Found", "404 not found"};
inline constexpr ErrorText method_not_allowed{405, "Method Not Allowed", "405 method not allowed"};

// The answer settled by the head and its peer alone, in this order: no answer for an unanswered
// head, 400, 405 (both with their bodies, whatever the method), then 403 when is_refused(head,
// `path`, `peer`), `path` being the target's request path. Nothing when the answer depends on
// the file.
std::optional<Response> decide_from_head(const RequestHead& head, std::string_view path,
                                         std::optional<platform::PeerOwner> peer);

// The answer once the target has resolved: 403 for a path outside the root, 404, no answer when
// the file cannot be described, 403 for a directory, and for a file 304 when the client's copy
// is current, else 200, 206 or 416 by the Range value, unless If-Range sets it aside (200). A
// 200 or 206 takes the open file into its body; the answer to HEAD has its head alone. `now_ns`,
// the wall clock read after the file's stamp, says whether the file has validators yet.
Response decide_from_resolution(const RequestHead& head, resolve::Resolution resolution, std::int64_t now_ns);

// The whole answer. The target is decoded once, into the request path that both the refusals
// and `open(path)` get; `open` returns the path's Resolution and is called only when the head
// leaves the answer open, so a refused request never touches the file system and its answer
// cannot depend on what exists. `peer` is as for decide_from_head; `now` gives the wall clock in
// nanoseconds since 1970, read after the file's stamp.
template <class Open, class Now = std::int64_t (*)()>
Response decide_reply(const RequestHead& head, std::optional<platform::PeerOwner> peer, Open&& open,
                      Now&& now = &wall_clock_ns)
{
    const std::string path = resolve::request_path(head.target);
    if (std::optional<Response> settled = decide_from_head(head, path, peer)) return std::move(*settled);
    resolve::Resolution resolution = std::forward<Open>(open)(std::string_view(path));
    const std::int64_t now_ns = resolution.outcome == resolve::Outcome::file ? std::forward<Now>(now)() : 0;
    return decide_from_resolution(head, std::move(resolution), now_ns);
}

} // namespace ombrix::http
