#pragma once
// What to answer a request: a function of its head and, when the head alone does not settle it,
// of what its target resolved to. No I/O: the handler reads, decides, then sends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http/byte_range.hpp"
#include "http/foreign_peer.hpp"
#include "http/request_head.hpp"
#include "http/response_heads.hpp"
#include "http/validators.hpp"
#include "resolve/resolve_target.hpp"

namespace ombrix::http {

enum class Reply : unsigned char {
    silence,             // close without a word
    bad_request,         // 400
    method_not_allowed,  // 405
    forbidden,           // 403 "403 forbidden"
    forbidden_directory, // 403 "403 forbidden (directory)"
    not_found,           // 404
    whole_file,          // 200
    partial_file,        // 206 of `range`
    unsatisfiable_range, // 416
    not_modified,        // 304
};

struct Decision {
    Reply reply = Reply::silence;
    HeadOnly head_only = HeadOnly::no;
    ByteRange range{}; // for partial_file only

    friend bool operator==(const Decision&, const Decision&) = default;
};

// What to answer, and for the replies that send a file, the open file.
struct Answer {
    Decision decision;
    resolve::Resolution resolution;
    Validators validators{}; // of the open file, for the replies that name it
};

// Whether `path` (as resolve::request_path gives it) names a page a browser shows as a
// document: the default document, or a name whose extension makes it HTML. Judged from the text
// alone, whether or not the file exists.
bool is_page_path(std::string_view path);

// The answer settled by the head and its peer alone, in this order: an unanswered head, 400, 405,
// then the refusals of another user's program (by `peer`, the owner the system named, nothing
// when it cannot tell), of a foreign Host and of another site's use (403), the latter judged by
// whether `path`, the target's request path, is a page. Nothing when the answer depends on the
// file.
std::optional<Decision> decide_from_head(const RequestHead& head, std::string_view path,
                                         std::optional<platform::PeerOwner> peer);

// The answer once the target has resolved: 403 for a path outside the root, 404, silence when
// the file cannot be described, 403 for a directory, and for a file 304 when the client's copy
// is current, else 200, 206 or 416 by the Range value, unless If-Range sets it aside (200).
Decision decide_from_resolution(const RequestHead& head, resolve::Outcome outcome, std::uint64_t file_length,
                                const Validators& validators);

// The whole answer. The target is decoded once, into the request path that both the page check
// and `open(path)` get; `open` returns the path's Resolution and is called only when the head
// leaves the answer open, so a refused request never touches the file system and its answer
// cannot depend on what exists. The Resolution is kept in the answer only when opened. `peer` is
// as for decide_from_head; `now` gives the wall clock in nanoseconds since 1970, read after the
// file's stamp.
template <class Open, class Now = std::int64_t (*)()>
Answer decide_reply(const RequestHead& head, std::optional<platform::PeerOwner> peer, Open&& open,
                    Now&& now = &wall_clock_ns)
{
    const std::string path = resolve::request_path(head.target);
    if (std::optional<Decision> settled = decide_from_head(head, path, peer)) return {*settled, {}};
    resolve::Resolution resolution = std::forward<Open>(open)(std::string_view(path));
    if (resolution.outcome != resolve::Outcome::file)
        return {decide_from_resolution(head, resolution.outcome, resolution.length, {}), std::move(resolution)};
    Validators validators = validators_of(resolution.length, resolution.stamp, std::forward<Now>(now)());
    const Decision decision = decide_from_resolution(head, resolution.outcome, resolution.length, validators);
    return {decision, std::move(resolution), std::move(validators)};
}

} // namespace ombrix::http
