/*
 * Decodes UTF-8 one step at a time; validation and repair are loops over that step. A step takes
 * at least one byte, well-formed or not, so both loops reach the end of the text. The lead byte
 * settles the sequence length and the range of the second byte, and later bytes need only be
 * continuation bytes.
 */
#include "text/utf8.hpp"

namespace ombrix::text {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct Lead {
    std::size_t length;       // total bytes of the sequence
    unsigned char second_low; // allowed range of the second byte
    unsigned char second_high;
    char32_t bits; // payload of the lead byte
};

// Table 3-7 of the Unicode Standard: the second byte's range excludes overlongs,
// surrogates and values above U+10FFFF.
constexpr bool lead_of(unsigned char b, Lead& lead) noexcept
{
    // 80 to BF only continue a character, and C0, C1 and F5 to FF occur in none, so these reach
    // the final else.
    if (b >= 0xC2 && b <= 0xDF) lead = {2, 0x80, 0xBF, b & 0x1Fu};
    else if (b == 0xE0) lead = {3, 0xA0, 0xBF, b & 0x0Fu};
    else if (b == 0xED) lead = {3, 0x80, 0x9F, b & 0x0Fu};
    else if (b >= 0xE1 && b <= 0xEF) lead = {3, 0x80, 0xBF, b & 0x0Fu};
    else if (b == 0xF0) lead = {4, 0x90, 0xBF, b & 0x07u};
    else if (b == 0xF4) lead = {4, 0x80, 0x8F, b & 0x07u};
    else if (b >= 0xF1 && b <= 0xF3) lead = {4, 0x80, 0xBF, b & 0x07u};
    else return false;
    return true;
}

} // namespace

Utf8Step decode_utf8(std::string_view text, std::size_t at) noexcept
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char first = byte(at);
    if (first < 0x80) return {first, 1, true};
    Lead lead{};
    if (!lead_of(first, lead)) return {U'\uFFFD', 1, false};

    char32_t code_point = lead.bits;
    for (std::size_t k = 1; k < lead.length; ++k) {
        std::size_t i = at + k;
        unsigned char low = k == 1 ? lead.second_low : 0x80;
        unsigned char high = k == 1 ? lead.second_high : 0xBF;
        // The size test must come first, as byte() checks no bounds. The offending byte is not
        // counted: E2 82 41 yields an ill-formed step of 2, and 41 is decoded afresh.
        if (i >= text.size() || byte(i) < low || byte(i) > high) return {U'\uFFFD', k, false};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
        code_point = (code_point << 6) | (byte(i) & 0x3Fu);
    }
    return {code_point, lead.length, true};
}

bool is_valid_utf8(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        Utf8Step step = decode_utf8(text, i);
        if (!step.well_formed) return false;
        i += step.length;
    }
    return true;
}

std::string replace_ill_formed_utf8(std::string_view text)
{
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    // An estimate, not a bound: a single bad byte becomes three, so the string may still have to
    // grow.
    out.reserve(text.size() + text.size() / 2);
    for (std::size_t i = 0; i < text.size();) {
        Utf8Step step = decode_utf8(text, i);
        if (step.well_formed) out.append(text.substr(i, step.length));
        else out.append(replacement);
        i += step.length;
    }
    return out;
}

} // namespace ombrix::text
