/*
 * Decides what one raw header line means by narrowing it step by step: the line ending goes first,
 * then the line is split at its colon, then the name is matched, and only then is the value
 * checked. Each step can settle the answer early. The results are views, so the raw line must
 * outlive the returned value.
 */
#include "http/request/header_line.hpp"

#include "text/ascii.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace ombrix::http {

std::string_view strip_line_ending(std::string_view line) noexcept
{
    // For "Host: a\r\n" the last byte kept is at index 6, so 7 bytes remain; a line of nothing but
    // "\r\n" has no such byte and comes back empty.
    std::size_t end = line.find_last_not_of("\r\n");
    return end == std::string_view::npos ? std::string_view{} : line.substr(0, end + 1);
}

std::optional<HeaderField> parse_header_field(std::string_view stripped_line) noexcept
{
    // Only the first colon splits, so "Host: localhost:8080" keeps its port in the value.
    std::size_t colon = stripped_line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return HeaderField{text::trim_white_space(stripped_line.substr(0, colon)),
                       text::trim_white_space(stripped_line.substr(colon + 1))};
}

bool header_name_is(std::string_view name, std::string_view lower_case_name) noexcept
{
    return text::equals_ascii_lower(name, lower_case_name);
}

HeaderLineMeaning classify_header_line(std::string_view raw_line) noexcept
{
    std::string_view stripped = strip_line_ending(raw_line);
    // Tested before any trimming: a line holding just a space is not empty here and, having no
    // colon, is skipped instead of ending the head.
    if (stripped.empty()) return {HeaderLineUse::end_of_head, {}};
    // Trimming leaves every stray byte in place, so the name and the value can be judged
    // apart: a stray byte in an unused value then costs nothing.
    std::optional<HeaderField> field = parse_header_field(stripped);
    if (!field || !text::is_valid_utf8(field->name)) return {HeaderLineUse::unused, {}};
    HeaderLineUse use = header_name_is(field->name, "range")               ? HeaderLineUse::range
                        : header_name_is(field->name, "host")              ? HeaderLineUse::host
                        : header_name_is(field->name, "sec-fetch-site")    ? HeaderLineUse::fetch_site
                        : header_name_is(field->name, "sec-fetch-mode")    ? HeaderLineUse::fetch_mode
                        : header_name_is(field->name, "sec-fetch-dest")    ? HeaderLineUse::fetch_dest
                        : header_name_is(field->name, "if-none-match")     ? HeaderLineUse::if_none_match
                        : header_name_is(field->name, "if-modified-since") ? HeaderLineUse::if_modified_since
                        : header_name_is(field->name, "if-range")          ? HeaderLineUse::if_range
                                                                           : HeaderLineUse::unused;
    if (use == HeaderLineUse::unused) return {use, {}};
    // Reached only for a name that is acted on, so bad bytes cost the request here but were
    // harmless in the lines skipped above.
    if (!text::is_valid_utf8(field->value)) return {HeaderLineUse::unreadable, {}};
    return {use, field->value};
}

} // namespace ombrix::http
