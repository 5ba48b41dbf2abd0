/*
 * Runs two decimal parsers over tables of text, limit and expected result. The limit travels with
 * each row, so the same digits can be accepted in one row and refused in another, and a refusal is
 * an empty optional rather than an error value. The plus variant is tested for what it adds at the
 * front of the text. The checks at the end run at compile time, so a parser that stops being
 * constexpr breaks the build instead of failing a test.
 */
#include "text/decimal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using ombrix::text::parse_decimal;
using ombrix::text::parse_plus_decimal;

// All 64 bits set. One more does not fit the type, so the rows just above it need an overflow
// check made before the arithmetic wraps.
constexpr std::uint64_t max_u64 = 18446744073709551615u;

struct Case {
    std::string text;
    std::uint64_t max;
    // Empty means refused; a 0 here is a successfully parsed zero.
    std::optional<std::uint64_t> expected;
};

TEST(ParseDecimal, AsciiDigitsUpToTheGivenMaximum)
{
    const std::vector<Case> cases = {
        {"0", 0, 0},
        {"1", 0, std::nullopt},
        {"255", 255, 255},
        {"256", 255, std::nullopt},
        {"000000000000000000000000000000255", 255, 255}, // zeros do not count against the limit
        {"9", 9, 9},
        {"10", 9, std::nullopt},
        {"18446744073709551614", max_u64 - 1, max_u64 - 1},
        {"18446744073709551615", max_u64 - 1, std::nullopt},
        {"18446744073709551615", max_u64, max_u64},
        {"18446744073709551616", max_u64, std::nullopt},
        {"184467440737095516150", max_u64, std::nullopt}, // would wrap to a small value
        // Not a run of ASCII digits.
        {"", max_u64, std::nullopt},
        {"+1", max_u64, std::nullopt},
        {"-1", max_u64, std::nullopt},
        {" 1", max_u64, std::nullopt},
        {"1 ", max_u64, std::nullopt},
        {"1_000", max_u64, std::nullopt},
        {"\xEF\xBC\x91", max_u64, std::nullopt}, // full-width digit one
        {"\xD9\xA1", max_u64, std::nullopt},     // Arabic-Indic digit one
        {std::string("1\0", 2), max_u64, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " max " + std::to_string(c.max));
        EXPECT_EQ(parse_decimal(c.text, c.max), c.expected);
    }
}

TEST(ParsePlusDecimal, OneOptionalPlusFirst)
{
    // The sign does not count as a digit and does not move the limit: "+10" fails at 9 just as
    // "10" does, and "+" alone has no digits to parse.
    const std::vector<Case> cases = {
        {"+0", 9, 0},
        {"+9", 9, 9},
        {"9", 9, 9},
        {"+10", 9, std::nullopt},
        {"+", 9, std::nullopt},
        {"++1", 9, std::nullopt},
        {"+-1", 9, std::nullopt},
        {"1+", 9, std::nullopt},
        {" +1", 9, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(parse_plus_decimal(c.text, c.max), c.expected);
    }
}

// The parser is usable where a constant is needed.
static_assert(parse_decimal("65535", 65535) == 65535u);
// The `!` asks whether the optional is empty, not whether the number is zero; 65536 is one past an
// inclusive limit.
static_assert(!parse_decimal("65536", 65535));

} // namespace
