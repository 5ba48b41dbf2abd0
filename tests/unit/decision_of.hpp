#pragma once
// What a Response answers, in the few words the decision's tests compare: which answer, whether
// its head goes alone, and for a range its bytes. Read back from the response alone.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "http/answer/byte_range.hpp"
#include "http/answer/decide_reply.hpp"
#include "http/response/response.hpp"

namespace ombrix::test {

enum class Reply : unsigned char {
    silence,
    bad_request,
    method_not_allowed,
    forbidden,
    forbidden_directory,
    not_found,
    whole_file,
    partial_file,
    unsatisfiable_range,
    not_modified,
};
enum class HeadOnly : bool { no, yes };

struct Decision {
    Reply reply = Reply::silence;
    HeadOnly head_only = HeadOnly::no;
    http::ByteRange range{}; // for partial_file only

    friend bool operator==(const Decision&, const Decision&) = default;
};

inline std::string field_of(const http::Response& response, std::string_view name)
{
    for (const auto& field : response.fields)
        if (field.name == name) return field.value;
    return {};
}

inline Decision decision_of(const http::Response& response)
{
    // An error, a whole file or a range has a body unless it answers HEAD; 304 and 416 never have one.
    const HeadOnly head_only = std::holds_alternative<std::monostate>(response.body) ? HeadOnly::yes : HeadOnly::no;
    const auto is = [&](const http::ErrorText& text) {
        return response.status == text.status &&
               field_of(response, "Content-Length") == std::to_string(text.body.size());
    };
    switch (response.status) {
    case 0: return {};
    case 304: return {Reply::not_modified};
    case 416: return {Reply::unsatisfiable_range};
    case 200: return {Reply::whole_file, head_only};
    case 206: {
        // "bytes first-last/length"
        const std::string range = field_of(response, "Content-Range");
        const std::size_t dash = range.find('-'), slash = range.find('/');
        return {Reply::partial_file,
                head_only,
                {std::stoull(range.substr(6, dash - 6)), std::stoull(range.substr(dash + 1, slash - dash - 1))}};
    }
    default: break;
    }
    if (is(http::bad_request)) return {Reply::bad_request, head_only};
    if (is(http::method_not_allowed)) return {Reply::method_not_allowed, head_only};
    if (is(http::forbidden)) return {Reply::forbidden, head_only};
    if (is(http::forbidden_directory)) return {Reply::forbidden_directory, head_only};
    if (is(http::not_found)) return {Reply::not_found, head_only};
    return {Reply::silence, HeadOnly::yes}; // none of the answers: never expected
}

} // namespace ombrix::test
