#pragma once
// One request head: the request line, then header lines up to the empty line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/answer/preconditions.hpp"
#include "http/limits.hpp"
#include "http/request/fetch_metadata.hpp"
#include "http/request/header_line.hpp"
#include "http/request/loopback_host.hpp"
#include "http/request/request_line.hpp"
#include "text/utf8.hpp"

namespace ombrix::http {

struct RequestHead {
    enum class Status : std::uint8_t {
        unanswered,       // nothing arrived whole, or a line the handler needs is not UTF-8
        bad_request_line, // fewer than two words: answered 400 without reading a header line
        complete,
    };
    Status status = Status::unanswered;
    std::optional<std::string> range_value; // the last Range line wins; empty counts as present
    bool foreign_host = false;              // a Host line named something other than loopback
    FetchMetadata fetch_metadata;           // the last line of each name wins, as for Range
    Conditions conditions;                  // likewise, each held to header_line_cap

    // The request line's first two words, as sent; both empty unless complete.
    std::string method;
    std::string target;
};

// Reads one request head through `reader` (a line reader: `next_line(text, keep)` consumes a
// line, appends at most `keep` of its bytes and returns the whole line's length). The head holds
// the request line's first two words and the values of the header lines the server uses, never
// a line itself.
template <class Reader>
RequestHead read_request_head(Reader& reader)
{
    std::string request_line;
    auto request_line_length = reader.next_line(request_line, request_line_cap);
    if (!request_line_length || *request_line_length == 0) return {};
    if (*request_line_length > request_line.size()) return {}; // past its cap
    if (!text::is_valid_utf8(request_line)) return {};
    RequestHead head;
    std::optional<RequestLine> words = parse_request_line(request_line);
    if (!words) {
        head.status = RequestHead::Status::bad_request_line;
        return head;
    }
    head.status = RequestHead::Status::complete;
    head.method = words->method;
    head.target = words->target;
    for (;;) {
        std::string line;
        auto length = reader.next_line(line, header_line_cap);
        if (!length) return {};
        if (*length == 0) return head; // the stream ended in place of the empty line

        HeaderLineMeaning meaning = classify_header_line(line);
        if (*length > line.size()) {
            // Only the line's start was kept: enough to skip a line the server does not use,
            // not to act on one it does.
            if (meaning.use == HeaderLineUse::unused) continue;
            return {};
        }
        switch (meaning.use) {
        case HeaderLineUse::end_of_head: return head;
        case HeaderLineUse::unused: break;
        case HeaderLineUse::unreadable: return {};
        case HeaderLineUse::range: head.range_value.emplace(meaning.value); break;
        case HeaderLineUse::host:
            if (!is_loopback_host(meaning.value)) head.foreign_host = true;
            break;
        // Kept as words, not text: however many lines come, the head holds three small values.
        case HeaderLineUse::fetch_site: head.fetch_metadata.site = parse_fetch_site(meaning.value); break;
        case HeaderLineUse::fetch_mode: head.fetch_metadata.mode = parse_fetch_mode(meaning.value); break;
        case HeaderLineUse::fetch_dest: head.fetch_metadata.dest = parse_fetch_dest(meaning.value); break;
        case HeaderLineUse::if_none_match: head.conditions.if_none_match.emplace(meaning.value); break;
        case HeaderLineUse::if_modified_since: head.conditions.if_modified_since.emplace(meaning.value); break;
        case HeaderLineUse::if_range: head.conditions.if_range.emplace(meaning.value); break;
        }
    }
}

} // namespace ombrix::http
