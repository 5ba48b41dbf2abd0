#include "http/answer/decide_reply.hpp"

namespace ombrix::http {
namespace {

HeadOnly head_only_of(const RequestHead& head) { return head.method == "HEAD" ? HeadOnly::yes : HeadOnly::no; }

} // namespace

std::optional<Decision> decide_from_head(const RequestHead& head, std::string_view path,
                                         std::optional<platform::PeerOwner> peer)
{
    switch (head.status) {
    case RequestHead::Status::unanswered: return Decision{};
    // Decided before any method is accepted: always with its body.
    case RequestHead::Status::bad_request_line: return Decision{Reply::bad_request};
    case RequestHead::Status::complete: break;
    }
    // Any other method may bring a body: the 405 goes with its body too.
    if (head.method != "GET" && head.method != "HEAD") return Decision{Reply::method_not_allowed};
    const HeadOnly head_only = head_only_of(head);

    if (is_refused(head, path, peer)) return Decision{Reply::forbidden, head_only};
    return std::nullopt;
}

Decision decide_from_resolution(const RequestHead& head, resolve::Outcome outcome, std::uint64_t file_length,
                                const Validators& validators)
{
    const HeadOnly head_only = head_only_of(head);
    switch (outcome) {
    case resolve::Outcome::refused: return {Reply::forbidden, head_only};
    case resolve::Outcome::not_found: return {Reply::not_found, head_only};
    case resolve::Outcome::metadata_failure: return {}; // the file cannot be described
    case resolve::Outcome::directory: return {Reply::forbidden_directory, head_only};
    case resolve::Outcome::file: break;
    }
    switch (evaluate_preconditions(head.conditions, head.range_value.has_value(), validators)) {
    case Precondition::not_modified: return {Reply::not_modified, head_only};
    case Precondition::serve_whole: return {Reply::whole_file, head_only};
    case Precondition::serve: break;
    }
    if (!head.range_value) return {Reply::whole_file, head_only};
    // A Range header is never ignored but for If-Range: what cannot be served is 416, never 200.
    std::optional<ByteRange> range = parse_range(*head.range_value, file_length);
    if (!range) return {Reply::unsatisfiable_range, head_only};
    return {Reply::partial_file, head_only, *range};
}

} // namespace ombrix::http
