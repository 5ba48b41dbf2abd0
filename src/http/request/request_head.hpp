#pragma once
// One request head as a value: the request line's words and the header lines the server reads,
// each kept as its own field. What the head means (which requests are refused, what is served)
// is decided elsewhere (http/answer/): nothing here judges it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/limits.hpp"
#include "http/request/loopback_host.hpp"
#include "text/utf8.hpp"

namespace ombrix::http {

// Where a browser says a request comes from (Sec-Fetch-Site, Sec-Fetch-Mode, Sec-Fetch-Dest).
// `absent` stands for a missing line and for a value that is none of the known words, so that an
// odd value counts as no value.
enum class FetchSite : unsigned char { absent, same_origin, same_site, none, cross_site };
enum class FetchMode : unsigned char { absent, navigate, cors, no_cors, same_origin, websocket };
// Of the destinations only a top-level page matters; every other word (iframe, object, script...)
// is kept as `other`.
enum class FetchDest : unsigned char { absent, document, other };

struct FetchMetadata {
    FetchSite site = FetchSite::absent;
    FetchMode mode = FetchMode::absent;
    FetchDest dest = FetchDest::absent;

    bool operator==(const FetchMetadata&) const = default;
};

// The request's condition lines, each the value of its last line, trimmed.
struct Conditions {
    std::optional<std::string> if_none_match{};
    std::optional<std::string> if_modified_since{};
    std::optional<std::string> if_range{};

    friend bool operator==(const Conditions&, const Conditions&) = default;
};

struct RequestHead {
    enum class Status : std::uint8_t {
        unanswered,       // nothing arrived whole, or a line the server reads is not UTF-8
        bad_request_line, // fewer than two words: answered 400 without reading a header line
        complete,
    };
    Status status = Status::unanswered;

    // The request line's first two words, as sent; both empty unless complete.
    std::string method;
    std::string target;

    // The header lines the server reads (header_fields below), each held to header_line_cap.
    // The last line of a name wins, but for Host: one line that names another machine is enough.
    std::optional<std::string> range_value; // empty counts as present
    HostName host = HostName::absent;
    FetchMetadata fetch_metadata; // kept as words: however many lines come, three small values
    Conditions conditions;
};

// One header line the server reads: its name in lower case, and how its trimmed UTF-8 value is
// kept in the head. A new header the server reads is one row here and one field above.
struct HeaderField {
    std::string_view name;
    void (*keep)(RequestHead& head, std::string_view value);
};

// The word a trimmed Sec-Fetch-Site, Sec-Fetch-Mode or Sec-Fetch-Dest value names, compared
// byte for byte: browsers send these words in lower case and nothing else.
FetchSite parse_fetch_site(std::string_view value) noexcept;
FetchMode parse_fetch_mode(std::string_view value) noexcept;
FetchDest parse_fetch_dest(std::string_view value) noexcept;

inline constexpr auto header_fields = std::to_array<HeaderField>({
    {"range", [](RequestHead& head, std::string_view value) { head.range_value.emplace(value); }},
    {"host",
     [](RequestHead& head, std::string_view value) {
         if (head.host != HostName::elsewhere) head.host = host_name_of(value);
     }},
    {"sec-fetch-site",
     [](RequestHead& head, std::string_view value) { head.fetch_metadata.site = parse_fetch_site(value); }},
    {"sec-fetch-mode",
     [](RequestHead& head, std::string_view value) { head.fetch_metadata.mode = parse_fetch_mode(value); }},
    {"sec-fetch-dest",
     [](RequestHead& head, std::string_view value) { head.fetch_metadata.dest = parse_fetch_dest(value); }},
    {"if-none-match", [](RequestHead& head, std::string_view value) { head.conditions.if_none_match.emplace(value); }},
    {"if-modified-since",
     [](RequestHead& head, std::string_view value) { head.conditions.if_modified_since.emplace(value); }},
    {"if-range", [](RequestHead& head, std::string_view value) { head.conditions.if_range.emplace(value); }},
});

// The request line's first two White_Space-separated words, as views into `line`; further words
// (the version) are ignored. Nothing when the line has fewer than two words.
struct RequestLine {
    std::string_view method;
    std::string_view target;
};
std::optional<RequestLine> parse_request_line(std::string_view line);

// `line` without every trailing carriage return and line feed, in any number and order.
std::string_view strip_line_ending(std::string_view line) noexcept;

// Name and value around the first ":" of a stripped line, each trimmed of White_Space; nothing
// when it has no ":".
struct NameAndValue {
    std::string_view name;
    std::string_view value;
};
std::optional<NameAndValue> split_header_line(std::string_view stripped_line) noexcept;

// What one raw header line, its line ending included, is to the server.
struct HeaderLine {
    enum class Use : std::uint8_t {
        end_of_head, // empty once its line ending is gone
        unused,      // skipped: no ':', a name the server does not read, or a name that is not UTF-8
        read,        // a line of `field`, with `value`
        unreadable,  // a line of a field the server reads whose value is not UTF-8: the request is dropped unanswered
    };
    Use use;
    const HeaderField* field = nullptr; // for `read` and `unreadable`
    std::string_view value{};           // for `read`
};

// Judges a raw header line by header_fields. Bytes that are not UTF-8 cost only the line they
// are in (cookies set by any local program come back raw), unless the line is one the server
// reads. A name that is not UTF-8 is never one the server reads.
HeaderLine classify_header_line(std::string_view raw_line) noexcept;

// Reads one request head through `reader` (a line reader: `next_line(text, keep)` consumes a
// line, appends at most `keep` of its bytes and returns the whole line's length). The head holds
// the request line's first two words and the values of the header lines the server reads, never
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
        std::string text;
        auto length = reader.next_line(text, header_line_cap);
        if (!length) return {};
        if (*length == 0) return head; // the stream ended in place of the empty line

        const HeaderLine line = classify_header_line(text);
        if (*length > text.size()) {
            // Only the line's start was kept: enough to skip a line the server does not read,
            // not to act on one it does.
            if (line.use == HeaderLine::Use::unused) continue;
            return {};
        }
        switch (line.use) {
        case HeaderLine::Use::end_of_head: return head;
        case HeaderLine::Use::unused: break;
        case HeaderLine::Use::unreadable: return {};
        case HeaderLine::Use::read: line.field->keep(head, line.value); break;
        }
    }
}

} // namespace ombrix::http
