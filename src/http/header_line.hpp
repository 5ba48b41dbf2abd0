#pragma once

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

} // namespace ombrix::http
