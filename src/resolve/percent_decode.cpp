/*
 * Turns escapes into raw bytes first and repairs the UTF-8 only at the end, since one character
 * may span several escapes.
 */
#include "resolve/percent_decode.hpp"

#include "text/utf8.hpp"

namespace ombrix::resolve {
namespace {

int hex_value(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string percent_decode(std::string_view target_path)
{
    std::string bytes;
    bytes.reserve(target_path.size());
    for (std::size_t i = 0; i < target_path.size();) {
        // The bound keeps both digit reads inside the view, so a final "%4" is copied as it
        // stands.
        if (target_path[i] == '%' && i + 2 < target_path.size()) {
            int high = hex_value(target_path[i + 1]);
            int low = hex_value(target_path[i + 2]);
            if (high >= 0 && low >= 0) {
                // "%2F" gives 2 * 16 + 15 = 47, a "/".
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 3;
                continue;
            }
        }
        bytes.push_back(target_path[i]);
        ++i;
    }
    // "%C3%A9" is one valid character here, though each byte alone would be ill-formed.
    return text::replace_ill_formed_utf8(bytes);
}

} // namespace ombrix::resolve
