/*
 * Checks the conversion between seconds since 1970 and the date text of HTTP headers, in both
 * directions. Formatting is held to one form and parsing to three, and a last test feeds the
 * formatter's output back to the parser. One sample time runs through all the tests, so different
 * spellings are compared with the same number.
 */
#include "http/answer/http_date.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using ombrix::http::format_http_date;
using ombrix::http::parse_http_date;

constexpr std::int64_t example = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT

TEST(FormatHttpDate, ImfFixdate)
{
    // Out-of-range seconds are clamped instead of failing: INT64_MIN gives the same text as
    // -62135596800, the first second of year 1.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {example, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {-1, "Wed, 31 Dec 1969 23:59:59 GMT"}, // before 1970: the day before, not a negative time
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {1798761599, "Thu, 31 Dec 2026 23:59:59 GMT"},
        {4107542400, "Mon, 01 Mar 2100 00:00:00 GMT"}, // 2100 is not a leap year
        {-62135596800, "Mon, 01 Jan 0001 00:00:00 GMT"},
        {INT64_MIN, "Mon, 01 Jan 0001 00:00:00 GMT"}, // held to the years the form can write
        {INT64_MAX, "Fri, 31 Dec 9999 23:59:59 GMT"},
    };
    for (const auto& [seconds, expected] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(format_http_date(seconds), expected);
    }
}

TEST(ParseHttpDate, ThreeFormsAndNothingElse)
{
    // The result is optional because 0 and -1 are valid times: a caller has to ask whether there
    // is a value, not whether it is positive. In the form without a comma the day is two
    // characters wide, so "Nov  6" with two blanks parses and "Nov 6" with one does not.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", example},
        {"Sunday, 06-Nov-94 08:49:37 GMT", example},
        {"Sun Nov  6 08:49:37 1994", example},
        {"Sun Nov 06 08:49:37 1994", example},
        {"Sun, 06 Nov 1994 08:49:38 GMT", example + 1},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
        {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
        {"Thursday, 01-Jan-70 00:00:00 GMT", 0},         // 70..99 is 19xx
        {"Saturday, 01-Jan-00 00:00:00 GMT", 946684800}, // 00..69 is 20xx
        // Malformed: each breaks one rule of its form.
        {"", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"sun, 06 Nov 1994 08:49:37 GMT", std::nullopt}, // case-sensitive
        {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
        {"Sun,  06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
        {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 23:60:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 23:59:60 GMT", std::nullopt},
        {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt}, // November has 30 days
        {"Sun, 29 Feb 1900 00:00:00 GMT", std::nullopt},
        {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, +6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sunday, 06-Nov-1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sunny, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sun Nov 6 08:49:37 1994", std::nullopt},
        {"Sun Nov  6 08:49:37 94", std::nullopt},
        {"1994-11-06T08:49:37Z", std::nullopt},
        {"784111777", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_http_date(text), expected);
    }
}

TEST(HttpDate, ParsesWhatItFormats)
{
    // -86401 is 23:59:59 on 30 December 1969, and 253402300799 is the last second of 9999. The
    // round trip holds only inside the formatter's range: INT64_MAX would come back as
    // 253402300799.
    for (std::int64_t seconds : {std::int64_t{0}, example, std::int64_t{-86401}, std::int64_t{253402300799}})
        EXPECT_EQ(parse_http_date(format_http_date(seconds)), seconds);
}

} // namespace
