/*
 * Checks how a Range header value and a file length become one inclusive pair of byte offsets, or
 * nothing when the value cannot be met or read. Most cases are rows handed to a shared checker;
 * the number parser and the byte count are also tested alone. Offsets near the top of 64 bits are
 * included, where careless arithmetic would wrap.
 */
#include "http/answer/byte_range.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using ombrix::http::ByteRange;
using ombrix::http::parse_range;
using ombrix::http::parse_range_number;

// The largest 64-bit value. A file of this length has its last byte at max_u64 - 1.
constexpr std::uint64_t max_u64 = 18446744073709551615u;

struct RangeCase {
    std::string value;
    std::uint64_t file_length;
    std::optional<ByteRange> expected; // nothing: answered 416
};

// A failed ASSERT returns from this helper only, skipping its remaining rows; the calling test
// goes on.
void check(const std::vector<RangeCase>& cases)
{
    for (const auto& c : cases) {
        // PrintToString escapes control characters, so tabs and line breaks in a value stay
        // readable in the trace.
        SCOPED_TRACE(testing::PrintToString(c.value) + " on " + std::to_string(c.file_length) + " bytes");
        const auto range = parse_range(c.value, c.file_length);
        // Both must agree on having a range before either is read; after this, a parsed range
        // implies an expected one.
        ASSERT_EQ(range.has_value(), c.expected.has_value());
        if (range) {
            EXPECT_EQ(range->first, c.expected->first);
            EXPECT_EQ(range->last, c.expected->last);
        }
    }
}

TEST(ParseRange, AnswersEveryListedValue)
{
    const std::optional<ByteRange> none;
    // A suffix counts back from the end: -5 of 100 bytes is 100 - 5 = 95 to 99, and -500 stops at
    // 0. A last offset past the end is cut to 99, but a first offset past it gives nothing. Only
    // the part before the first comma counts, so ",0-9" fails on its empty start while
    // "0-1,garbage" passes. Cutting needs a number that fits 64 bits: 0-18446744073709551615 is
    // cut to 99, one more gives nothing.
    check({
        {"bytes=0-9", 100, ByteRange{0, 9}},
        {"bytes=90-", 100, ByteRange{90, 99}},
        {"bytes=99-", 100, ByteRange{99, 99}},
        {"bytes=100-", 100, none},
        {"bytes=-5", 100, ByteRange{95, 99}},
        {"bytes=-500", 100, ByteRange{0, 99}},
        {"bytes=-100", 100, ByteRange{0, 99}},
        {"bytes=0-500", 100, ByteRange{0, 99}},
        {"bytes=0-", 100, ByteRange{0, 99}},
        {"bytes=5-5", 100, ByteRange{5, 5}},
        {"bytes=5-2", 100, none},
        {"bytes=-0", 100, none},
        {"bytes=0-", 0, none},
        {"bytes=-5", 0, none},
        {"bytes=0-0", 0, none},
        {"bytes=-1", 1, ByteRange{0, 0}},
        {"bytes=0-1,5-6", 100, ByteRange{0, 1}},
        {"bytes=-5,0-1", 100, ByteRange{95, 99}},
        {"bytes=0-1,", 100, ByteRange{0, 1}},
        {"bytes=0-1,garbage", 100, ByteRange{0, 1}},
        {"bytes=,0-9", 100, none},
        {"Bytes=0-9", 100, none},
        {"BYTES=0-9", 100, none},
        {"bytes =0-9", 100, none},
        {" bytes=0-9", 100, none},
        {"bytes:0-9", 100, none},
        {"items=0-9", 100, none},
        {"bytes", 100, none},
        {"bytes=+5-+7", 100, ByteRange{5, 7}},
        {"bytes=-+5", 100, ByteRange{95, 99}},
        {"bytes=+0-", 100, ByteRange{0, 99}},
        {"bytes=+-5", 100, none},
        {"bytes=++5-", 100, none},
        {"bytes=--5", 100, none},
        {"bytes=5--", 100, none},
        {"bytes=5-+", 100, none},
        {"bytes=-", 100, none},
        {"bytes=", 100, none},
        {"bytes=5", 100, none},
        {"bytes=1-2-3", 100, none},
        {"bytes=0-9x", 100, none},
        {"bytes=0-9;", 100, none},
        {"bytes=1e2-", 100, none},
        {"bytes=0x1-", 100, none},
        {"bytes=a-b", 100, none},
        {"bytes=5-x", 100, none},
        {"bytes=5- -7", 100, none},
        {"bytes=18446744073709551615-", 100, none},
        {"bytes=18446744073709551616-", 100, none},
        {"bytes=0-18446744073709551615", 100, ByteRange{0, 99}},
        {"bytes=0-18446744073709551616", 100, none},
        {"bytes=-18446744073709551615", 100, ByteRange{0, 99}},
        {"bytes=-18446744073709551616", 100, none},
        {"bytes=00000000000000000000000000005-", 100, ByteRange{5, 99}},
        {"bytes=0-00000000000000000000000000009", 100, ByteRange{0, 9}},
        {"", 100, none},
        // Offsets at the top of the 64-bit range.
        {"bytes=18446744073709551614-", max_u64, ByteRange{max_u64 - 1, max_u64 - 1}},
        {"bytes=0-", max_u64, ByteRange{0, max_u64 - 1}},
        {"bytes=-18446744073709551615", max_u64, ByteRange{0, max_u64 - 1}},
        {"bytes=-1", max_u64, ByteRange{max_u64 - 1, max_u64 - 1}},
        {"bytes=18446744073709551615-", max_u64, none},
    });
}

TEST(ParseRange, IgnoresWhiteSpaceAroundTheRangeAndItsDash)
{
    // U+00A0 and U+3000 take two and three bytes in UTF-8, so skipping single ASCII bytes would
    // not pass them. They are joined with + because a digit written straight after the escape
    // would become part of it.
    const std::string nbsp = "\xC2\xA0";
    const std::string ideo = "\xE3\x80\x80";
    check({
        {"bytes= 3 - 7 ", 100, ByteRange{3, 7}},
        {"bytes=\t3\t-\t7\t", 100, ByteRange{3, 7}},
        {"bytes=  -  5", 100, ByteRange{95, 99}},
        {"bytes=90 - ", 100, ByteRange{90, 99}},
        {"bytes=0-1 ,5-6", 100, ByteRange{0, 1}},
        {"bytes=" + nbsp + "3" + nbsp + "-" + nbsp + "7" + nbsp, 100, ByteRange{3, 7}},
        {"bytes=" + ideo + "3" + ideo + "-" + ideo + "7" + ideo, 100, ByteRange{3, 7}},
        {"bytes=\r\n3-7\v\f", 100, ByteRange{3, 7}},
    });
}

TEST(ParseRange, WhiteSpaceOrForeignDigitsInsideANumberMakeItNoNumber)
{
    // Spaces are skipped only around a number: "1 2-" is neither 12 nor 1, and a plus sign must
    // touch its digits. U+200B and U+FEFF are invisible but are not white space, so they spoil the
    // value.
    check({
        {"bytes=1 2-", 100, std::nullopt},
        {"bytes=0-1 0", 100, std::nullopt},
        {"bytes=-1\t0", 100, std::nullopt},
        {"bytes=1\xC2\xA0"
         "2-",
         100, std::nullopt},
        {"bytes=+ 5-", 100, std::nullopt},
        // Full-width 1 and 0.
        {"bytes=\xEF\xBC\x91-", 100, std::nullopt},
        {"bytes=0-\xEF\xBC\x91\xEF\xBC\x90", 100, std::nullopt},
        // Arabic-Indic 5.
        {"bytes=-\xD9\xA5", 100, std::nullopt},
        // Look-alikes of white space are not skipped.
        {"bytes=\xE2\x80\x8B"
         "3-7",
         100, std::nullopt},
        {"bytes=3-7\xEF\xBB\xBF", 100, std::nullopt},
    });
}

TEST(ParseRangeNumber, OptionalPlusThenAsciiDigitsWithin64Bits)
{
    // 18446744073709551616 has as many digits as the largest value that fits, so a limit on digits
    // could not tell them apart. Unlike the range parser, this one takes no white space at either
    // end.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"0", 0},
        {"+0", 0},
        {"007", 7},
        {"18446744073709551615", max_u64},
        {"+018446744073709551615", max_u64},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-1", std::nullopt},
        {"1 ", std::nullopt},
        {" 1", std::nullopt},
        {"1.0", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_range_number(text), expected);
    }
}

TEST(ByteRange, CountsBothEndsInclusive)
{
    // The count is last - first + 1, so 5 to 5 is one byte. The extra parentheses keep the comma
    // inside the braces from splitting the macro's arguments.
    EXPECT_EQ((ByteRange{5, 5}.byte_count()), 1u);
    EXPECT_EQ((ByteRange{0, 9}.byte_count()), 10u);
    // The longest range that can be counted: one byte more would not fit in 64 bits.
    EXPECT_EQ((ByteRange{0, max_u64 - 1}.byte_count()), max_u64);
}

} // namespace
