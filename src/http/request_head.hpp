#pragma once
// One request head: the request line, then header lines up to the empty line.

#include <optional>
#include <string>

#include "http/header_line.hpp"
#include "http/loopback_host.hpp"
#include "http/request_line.hpp"
#include "text/utf8.hpp"

namespace ombrix::http {

struct RequestHead {
    enum class Status {
        unanswered,       // nothing arrived whole, or a line the handler needs is not UTF-8
        bad_request_line, // fewer than two words: answered 400 without reading a header line
        complete,
    };
    Status status = Status::unanswered;
    RequestLine request{};                  // views into the caller's request-line text
    std::optional<std::string> range_value; // the last Range line wins; empty counts as present
    bool foreign_host = false;              // a Host line named something other than loopback
};

// Reads one request head through `reader` (a line reader: `next_line(text)` appends a line and
// returns its length). The request line is kept in `request_line`, which must outlive the
// result's views into it.
template <class Reader>
RequestHead read_request_head(Reader& reader, std::string& request_line)
{
    if (auto length = reader.next_line(request_line); !length || *length == 0) return {};
    if (!text::is_valid_utf8(request_line)) return {};
    std::optional<RequestLine> request = parse_request_line(request_line);
    RequestHead head;
    if (!request) {
        head.status = RequestHead::Status::bad_request_line;
        return head;
    }
    head.status = RequestHead::Status::complete;
    head.request = *request;
    for (;;) {
        std::string line;
        auto length = reader.next_line(line);
        if (!length) return {};
        if (*length == 0) return head; // the stream ended in place of the empty line

        HeaderLineMeaning meaning = classify_header_line(line);
        switch (meaning.use) {
        case HeaderLineUse::end_of_head: return head;
        case HeaderLineUse::unused: break;
        case HeaderLineUse::unreadable: return {};
        case HeaderLineUse::range: head.range_value.emplace(meaning.value); break;
        case HeaderLineUse::host:
            if (!is_loopback_host(meaning.value)) head.foreign_host = true;
            break;
        }
    }
}

} // namespace ombrix::http
