#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ombrix::http {

struct HeaderField {
    std::string_view name;  // trimmed of White_Space
    std::string_view value; // trimmed of White_Space
};

// `line` without every trailing carriage return and line feed, in any number and order.
std::string_view strip_line_ending(std::string_view line) noexcept;

// Name and value around the first ":" of a stripped line; nothing when it has no ":".
std::optional<HeaderField> parse_header_field(std::string_view stripped_line) noexcept;

// Whether `name` equals `lower_case_name` with ASCII letters compared without case.
bool header_name_is(std::string_view name, std::string_view lower_case_name) noexcept;

// What one header line means to the handler.
enum class HeaderLineUse : std::uint8_t {
    end_of_head,       // empty once its line ending is gone
    unused,            // skipped: no ':', a name the handler does not use, or bytes that are not UTF-8
    range,             // `value` is the Range value
    host,              // `value` is the Host value
    fetch_site,        // `value` is the Sec-Fetch-Site value
    fetch_mode,        // `value` is the Sec-Fetch-Mode value
    fetch_dest,        // `value` is the Sec-Fetch-Dest value
    if_none_match,     // `value` is the If-None-Match value
    if_modified_since, // `value` is the If-Modified-Since value
    if_range,          // `value` is the If-Range value
    unreadable,        // a line of one of the names above that is not UTF-8: the request is dropped unanswered
};

struct HeaderLineMeaning {
    HeaderLineUse use;
    std::string_view value; // for the uses that name a header only
};

// Judges a raw header line, its line ending included. Bytes that are not UTF-8 cost only the
// line they are in (cookies set by any local program come back raw), unless the line is one
// the handler acts on. A name that is not UTF-8 is never one the handler uses.
HeaderLineMeaning classify_header_line(std::string_view raw_line) noexcept;

} // namespace ombrix::http
