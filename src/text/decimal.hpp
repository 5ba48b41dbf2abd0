#pragma once
// Unsigned decimal numbers in ASCII digits: the port argument, Range numbers, IPv4 parts.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ombrix::text {

constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The value of `digits` when it is one or more ASCII digits worth at most `max`; nothing
// otherwise. Leading zeros are fine however many; only the value is limited, and a value
// past `max` is rejected, never clamped.
constexpr std::optional<std::uint64_t> parse_decimal(std::string_view digits, std::uint64_t max) noexcept
{
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!is_ascii_digit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (digit > max || value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// As parse_decimal, after one optional leading "+".
constexpr std::optional<std::uint64_t> parse_plus_decimal(std::string_view text, std::uint64_t max) noexcept
{
    if (text.starts_with('+')) text.remove_prefix(1);
    return parse_decimal(text, max);
}

} // namespace ombrix::text
