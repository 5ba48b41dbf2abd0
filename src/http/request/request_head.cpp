/*
 * Turns the raw lines of a request head into small values. read_request_head passes its first line
 * to parse_request_line and each later one to classify_header_line, which looks the name up in
 * header_fields. For a line marked `read`, the caller then runs the matching row's `keep`, and the
 * Sec-Fetch rows come back here to turn their words into enum values.
 */
#include "http/request/request_head.hpp"

#include "text/ascii.hpp"
#include "text/white_space.hpp"

namespace ombrix::http {

FetchSite parse_fetch_site(std::string_view value) noexcept
{
    if (value == "same-origin") return FetchSite::same_origin;
    if (value == "same-site") return FetchSite::same_site;
    if (value == "none") return FetchSite::none;
    if (value == "cross-site") return FetchSite::cross_site;
    // The row's `keep` assigns this result, so a later line with an unknown word, even
    // "Same-Origin", sets an earlier known site back to absent.
    return FetchSite::absent;
}

FetchMode parse_fetch_mode(std::string_view value) noexcept
{
    if (value == "navigate") return FetchMode::navigate;
    if (value == "cors") return FetchMode::cors;
    if (value == "no-cors") return FetchMode::no_cors;
    if (value == "same-origin") return FetchMode::same_origin;
    if (value == "websocket") return FetchMode::websocket;
    return FetchMode::absent;
}

FetchDest parse_fetch_dest(std::string_view value) noexcept
{
    if (value == "document") return FetchDest::document;
    // Must come before the fallback: an empty value counts as absent, while an unknown word counts
    // as `other`, unlike in the two parsers above.
    if (value.empty()) return FetchDest::absent;
    return FetchDest::other;
}

std::optional<RequestLine> parse_request_line(std::string_view line)
{
    auto words = text::split_words(line, 2);
    // A line such as "GET\r\n" has one word and gives nothing, which the caller turns into
    // bad_request_line.
    if (words.size() < 2) return std::nullopt;
    return RequestLine{words[0], words[1]};
}

std::string_view strip_line_ending(std::string_view line) noexcept
{
    std::size_t end = line.find_last_not_of("\r\n");
    return end == std::string_view::npos ? std::string_view{} : line.substr(0, end + 1);
}

std::optional<NameAndValue> split_header_line(std::string_view stripped_line) noexcept
{
    std::size_t colon = stripped_line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return NameAndValue{text::trim_white_space(stripped_line.substr(0, colon)),
                        text::trim_white_space(stripped_line.substr(colon + 1))};
}

HeaderLine classify_header_line(std::string_view raw_line) noexcept
{
    // The text may be only the start of a line longer than header_line_cap. A cut inside a UTF-8
    // character can make a wanted value unreadable, but the caller drops the request for any cut
    // line that is not `unused`.
    std::string_view stripped = strip_line_ending(raw_line);
    if (stripped.empty()) return {HeaderLine::Use::end_of_head};
    // Trimming leaves every stray byte in place, so the name and the value can be judged
    // apart: a stray byte in an unused value then costs nothing.
    std::optional<NameAndValue> line = split_header_line(stripped);
    if (!line || !text::is_valid_utf8(line->name)) return {HeaderLine::Use::unused};
    for (const HeaderField& field : header_fields) {
        if (!text::equals_ascii_lower(line->name, field.name)) continue;
        if (!text::is_valid_utf8(line->value)) return {HeaderLine::Use::unreadable, &field};
        // `field` points into the header_fields table, which lives as long as the program; the
        // caller calls its `keep` without a null check, so `read` must carry it.
        return {HeaderLine::Use::read, &field, line->value};
    }
    return {HeaderLine::Use::unused};
}

} // namespace ombrix::http
