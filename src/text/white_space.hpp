#pragma once
// The Unicode White_Space property, tested on UTF-8 characters rather than bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ombrix::text {

// Whether `code_point` has the White_Space property (25 code points).
constexpr bool is_white_space(char32_t c) noexcept
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// `text` without its leading and trailing White_Space; the middle is never touched.
std::string_view trim_white_space(std::string_view text) noexcept;

// The words of `text`, separated by runs of White_Space; no empty words. At most `max_words`
// are found, so that a line of many words costs no more than the words asked for.
std::vector<std::string_view> split_words(std::string_view text, std::size_t max_words = SIZE_MAX);

} // namespace ombrix::text
