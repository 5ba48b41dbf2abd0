/*
 * Walks the text one UTF-8 step at a time and gives each step one of three outcomes: U+FFFD for
 * ill-formed bytes, an escape for a control character or line separator, or the original bytes.
 */
#include "text/control_escapes.hpp"

#include "text/utf8.hpp"

namespace ombrix::text {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

void append_hex(std::string& out, char32_t value, int digits)
{
    constexpr std::string_view hex = "0123456789abcdef";
    // Highest digit first: for two digits `shift` runs 4, 0, so 0x1B gives "1" then "b".
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xFu];
}

// The escape for `c`, or nothing when it is shown as it is.
bool append_escape(std::string& out, char32_t c)
{
    if (c == U'\n') out += "\\n";
    else if (c == U'\r') out += "\\r";
    else if (c == U'\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) {
        out += "\\x";
        append_hex(out, c, 2);
    } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
        out += "\\u";
        append_hex(out, c, 4);
    } else {
        return false;
    }
    return true;
}

} // namespace

std::string escape_controls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        Utf8Step step = decode_utf8(text, i);
        if (!step.well_formed) out += replacement;
        else if (!append_escape(out, step.code_point)) out.append(text.substr(i, step.length));
        // At least 1 even for an ill-formed step, so the loop always ends.
        i += step.length;
    }
    return out;
}

} // namespace ombrix::text
