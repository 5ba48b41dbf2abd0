/*
 * Writes a file version's strong entity tag and checks it against the tags a client sends back.
 * list_names scans the client's list, passes each element to parse_entity_tag and compares the
 * result through strong_match or weak_match. A parsed EntityTag only views the text it came from,
 * so that text must outlive it.
 */
#include "http/answer/entity_tag.hpp"

#include <array>
#include <charconv>

namespace ombrix::http {
namespace {

constexpr bool is_tag_byte(char c) noexcept
{
    const auto byte = static_cast<unsigned char>(c);
    // The gap at 0x22 is the double quote that ends a tag. Without the cast, bytes from 0x80 up
    // would be negative where char is signed, and would be refused.
    return byte == 0x21 || (byte >= 0x23 && byte <= 0x7e) || byte >= 0x80;
}

// HTTP's optional white space: spaces and tabs.
constexpr bool is_ows(char c) noexcept { return c == ' ' || c == '\t'; }

std::string_view trim_ows(std::string_view text) noexcept
{
    while (!text.empty() && is_ows(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ows(text.back())) text.remove_suffix(1);
    return text;
}

void append_hex(std::string& out, std::uint64_t value)
{
    std::array<char, 16> digits{};
    auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16);
    (void)error; // sixteen places hold any 64-bit value
    out.append(digits.data(), end);
}

} // namespace

std::string format_entity_tag(std::uint64_t length, const platform::FileStamp& stamp)
{
    std::string tag = "\"";
    append_hex(tag, length);
    // The casts keep a time before 1970 writable: -1 becomes sixteen f's.
    for (std::uint64_t field : {static_cast<std::uint64_t>(stamp.modified_ns),
                                static_cast<std::uint64_t>(stamp.changed_ns), stamp.volume, stamp.index}) {
        tag += '-';
        append_hex(tag, field);
    }
    tag += '"';
    return tag;
}

std::optional<EntityTag> parse_entity_tag(std::string_view text) noexcept
{
    EntityTag tag;
    if (text.starts_with("W/")) {
        tag.weak = true;
        text.remove_prefix(2);
    }
    // The size test keeps a lone quote from passing as both the opening and the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    for (char c : text.substr(1, text.size() - 2))
        if (!is_tag_byte(c)) return std::nullopt;
    // The "W/" is gone by now, so W/"a" and "a" hold the same text and differ only in `weak`.
    tag.opaque = text;
    return tag;
}

bool strong_match(EntityTag a, EntityTag b) noexcept { return !a.weak && !b.weak && a.opaque == b.opaque; }

bool weak_match(EntityTag a, EntityTag b) noexcept { return a.opaque == b.opaque; }

std::optional<bool> list_names(std::string_view list, EntityTag current, Comparison comparison) noexcept
{
    // The star counts only as the whole value; beside a tag it fails the quote test below.
    if (trim_ows(list) == "*") return true;
    bool named = false, any = false;
    std::size_t at = 0;
    // Each pass consumes at least one byte of the value, so its length bounds the loop. A comma
    // may stand inside a tag's quotes: elements are scanned, not split.
    while (at < list.size()) {
        if (is_ows(list[at]) || list[at] == ',') {
            ++at;
            continue;
        }
        const std::size_t start = at;
        // `start` stays before the "W/", so the parser still sees that the tag is weak.
        if (list.substr(at).starts_with("W/")) at += 2;
        if (at >= list.size() || list[at] != '"') return std::nullopt;
        const std::size_t close = list.find('"', at + 1);
        if (close == std::string_view::npos) return std::nullopt;
        std::optional<EntityTag> tag = parse_entity_tag(list.substr(start, close + 1 - start));
        if (!tag) return std::nullopt;
        at = close + 1;
        while (at < list.size() && is_ows(list[at])) ++at;
        // Only a comma or the end may follow a tag: "a" "b" is malformed.
        if (at < list.size() && list[at] != ',') return std::nullopt;
        any = true;
        // A match does not end the scan, since a malformed element further on still voids the
        // whole list.
        named = named || (comparison == Comparison::strong ? strong_match(*tag, current) : weak_match(*tag, current));
    }
    // An empty value, or one of commas alone, has no tag to compare and counts as malformed.
    if (!any) return std::nullopt;
    return named;
}

} // namespace ombrix::http
