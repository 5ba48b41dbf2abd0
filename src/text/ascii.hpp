#pragma once
// Case rules that touch ASCII letters only; every other byte compares as it is.

#include <string_view>

namespace ombrix::text {

constexpr bool is_ascii_letter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr char to_ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` equals `lower_case`, ASCII letters of `text` taken in lower case.
constexpr bool equals_ascii_lower(std::string_view text, std::string_view lower_case) noexcept
{
    if (text.size() != lower_case.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (to_ascii_lower(text[i]) != lower_case[i]) return false;
    return true;
}

} // namespace ombrix::text
