#include "http/answer/decide_reply.hpp"

#include <utility>

#include "http/answer/byte_range.hpp"
#include "http/answer/conditional.hpp"
#include "http/answer/content_type.hpp"

namespace ombrix::http {
namespace {

Response error_response(const ErrorText& text) { return text_response(text.status, text.reason, text.body); }

// `response` as the answer to `head`'s method: to HEAD, its head alone.
Response for_method(const RequestHead& head, Response response)
{
    if (head.method == "HEAD") response.body = {};
    return response;
}

// The validators when the file has them, then the rule that a cache asks before each use: a
// file's age is no guide to when a viewer's data changes next.
void add_cache_fields(Response& response, Validators&& validators)
{
    if (validators.known()) {
        response.fields.push_back({"Last-Modified", std::move(validators.last_modified)});
        response.fields.push_back({"ETag", std::move(validators.entity_tag)});
    }
    response.fields.push_back({"Cache-Control", "no-cache"});
}

// 200 for the whole file, or 206 for `range` of it; both carry the cache fields (the validators
// when the file has them, Last-Modified then ETag, and Cache-Control) just before Accept-Ranges.
Response file_response(resolve::Resolution& file, std::optional<ByteRange> range, Validators&& validators)
{
    const std::uint64_t first = range ? range->first : 0;
    const std::uint64_t count = range ? range->byte_count() : file.length;
    Response response = range ? Response{206, "Partial Content"} : Response{200, "OK"};
    response.fields.reserve(7);
    response.fields.push_back({"Content-Type", std::string(content_type_for(file.joined_path))});
    response.fields.push_back({"Content-Length", std::to_string(count)});
    if (range)
        response.fields.push_back({"Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                        std::to_string(range->last) + "/" +
                                                        std::to_string(file.length)});
    add_cache_fields(response, std::move(validators));
    response.fields.push_back({"Accept-Ranges", "bytes"});
    response.body = FileBody{std::move(file.file), first, count};
    return response;
}

} // namespace

std::optional<Response> decide_from_head(const RequestHead& head, std::string_view path,
                                         std::optional<platform::PeerOwner> peer)
{
    switch (head.status) {
    case RequestHead::Status::unanswered: return Response{};
    // Decided before any method is accepted: always with its body.
    case RequestHead::Status::bad_request_line: return error_response(bad_request);
    case RequestHead::Status::complete: break;
    }
    // Any other method may bring a body: the 405 goes with its body too.
    if (head.method != "GET" && head.method != "HEAD") return error_response(method_not_allowed);
    if (is_refused(head, path, peer)) return for_method(head, error_response(forbidden));
    return std::nullopt;
}

Response decide_from_resolution(const RequestHead& head, resolve::Resolution resolution, std::int64_t now_ns)
{
    switch (resolution.outcome) {
    case resolve::Outcome::refused: return for_method(head, error_response(forbidden));
    case resolve::Outcome::not_found: return for_method(head, error_response(not_found));
    case resolve::Outcome::metadata_failure: return {}; // the file cannot be described
    case resolve::Outcome::directory: return for_method(head, error_response(forbidden_directory));
    case resolve::Outcome::file: break;
    }
    Validators validators = validators_of(resolution.length, resolution.stamp, now_ns);
    switch (evaluate_preconditions(head.conditions, head.range_value.has_value(), validators)) {
    case Precondition::not_modified: {
        Response response{304, "Not Modified"};
        add_cache_fields(response, std::move(validators));
        return response;
    }
    case Precondition::serve_whole:
        return for_method(head, file_response(resolution, std::nullopt, std::move(validators)));
    case Precondition::serve: break;
    }
    if (!head.range_value) return for_method(head, file_response(resolution, std::nullopt, std::move(validators)));
    // A Range header is never ignored but for If-Range: what cannot be served is 416, never 200.
    std::optional<ByteRange> range = parse_range(*head.range_value, resolution.length);
    if (!range)
        return {416,
                "Range Not Satisfiable",
                {{"Content-Range", "bytes */" + std::to_string(resolution.length)}, {"Content-Length", "0"}}};
    return for_method(head, file_response(resolution, range, std::move(validators)));
}

} // namespace ombrix::http
