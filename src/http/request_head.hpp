#pragma once
// One request head: the request line, then header lines up to the empty line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http/fetch_metadata.hpp"
#include "http/header_line.hpp"
#include "http/limits.hpp"
#include "http/loopback_host.hpp"
#include "http/request_line.hpp"
#include "text/utf8.hpp"

namespace ombrix::http {

class RequestHead {
public:
    enum class Status {
        unanswered,       // nothing arrived whole, or a line the handler needs is not UTF-8
        bad_request_line, // fewer than two words: answered 400 without reading a header line
        complete,
    };
    Status status = Status::unanswered;
    std::optional<std::string> range_value; // the last Range line wins; empty counts as present
    bool foreign_host = false;              // a Host line named something other than loopback
    FetchMetadata fetch_metadata;           // the last line of each name wins, as for Range

    // The head owns its request line and finds the words in it by position, so that it can be
    // moved, copied or returned from a helper without a view left pointing at a dead string.
    // Keeps `line` and finds its first two words in it; false, the words left empty, when it has
    // fewer than two.
    bool keep_request_line(std::string&& line)
    {
        line_ = std::move(line);
        std::optional<RequestLine> words = parse_request_line(line_);
        if (!words) return false;
        method_ = position_in(line_, words->method);
        target_ = position_in(line_, words->target);
        return true;
    }

    const std::string& request_line() const noexcept { return line_; } // as read, line ending included
    std::string_view method() const noexcept { return word(method_); } // empty unless complete
    std::string_view target() const noexcept { return word(target_); }

private:
    struct Position {
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    static Position position_in(std::string_view line, std::string_view word) noexcept
    {
        return {static_cast<std::size_t>(word.data() - line.data()), word.size()};
    }
    std::string_view word(Position at) const noexcept { return std::string_view(line_).substr(at.offset, at.length); }

    std::string line_;
    Position method_{};
    Position target_{};
};

// Reads one request head through `reader` (a line reader: `next_line(text, keep)` consumes a
// line, appends at most `keep` of its bytes and returns the whole line's length).
template <class Reader>
RequestHead read_request_head(Reader& reader)
{
    std::string request_line;
    auto request_line_length = reader.next_line(request_line, request_line_cap);
    if (!request_line_length || *request_line_length == 0) return {};
    if (*request_line_length > request_line.size()) return {}; // past its cap
    if (!text::is_valid_utf8(request_line)) return {};
    RequestHead head;
    if (!head.keep_request_line(std::move(request_line))) {
        head.status = RequestHead::Status::bad_request_line;
        return head;
    }
    head.status = RequestHead::Status::complete;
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
        }
    }
}

} // namespace ombrix::http
