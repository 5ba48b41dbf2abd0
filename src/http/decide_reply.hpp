#pragma once
// What to answer a request: a function of its head and, when the head alone does not settle it,
// of what its target resolved to. No I/O: the handler reads, decides, then sends.

#include <cstdint>
#include <string_view>

#include "http/byte_range.hpp"
#include "http/request_head.hpp"
#include "http/response_heads.hpp"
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
};

struct Decision {
    Reply reply = Reply::silence;
    HeadOnly head_only = HeadOnly::no;
    ByteRange range{}; // for partial_file only

    friend bool operator==(const Decision&, const Decision&) = default;
};

// Whether `target` names a page a browser shows as a document: the default document, or a name
// whose extension makes it HTML. Judged from the text alone, whether or not the file exists.
bool names_a_page(std::string_view target);

// The answer settled by the head alone, in this order: an unanswered head, 400, 405, then the
// refusals of a foreign Host and of another site's use (403). Nothing when the answer depends
// on the target's file.
std::optional<Decision> decide_from_head(const RequestHead& head);

// The answer once the target has resolved: 403 for a path outside the root, 404, silence when
// the file cannot be described, 403 for a directory, and for a file 200, 206 or 416 by the
// Range value alone.
Decision decide_from_resolution(const RequestHead& head, resolve::Outcome outcome, std::uint64_t file_length);

// The whole decision. `look_up()` resolves the target and returns the Resolution; it is called
// only when the head leaves the answer open, so a refused request never touches the file system
// and its answer cannot depend on what exists.
template <class LookUp>
Decision decide_reply(const RequestHead& head, LookUp&& look_up)
{
    if (std::optional<Decision> settled = decide_from_head(head)) return *settled;
    const resolve::Resolution& resolution = look_up();
    return decide_from_resolution(head, resolution.outcome, resolution.length);
}

} // namespace ombrix::http
