#include "http/request/header_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ombrix::http::header_name_is;
using ombrix::http::parse_header_field;
using ombrix::http::strip_line_ending;

TEST(StripLineEnding, RemovesEveryTrailingCarriageReturnAndLineFeed)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Range: bytes=0-9\r\n", "Range: bytes=0-9"},
        {"Range: bytes=0-9\n", "Range: bytes=0-9"},
        {"x\r\r\n", "x"},
        {"x\n\r", "x"},
        {"x\r\n\r\n\n\r", "x"},
        {"x", "x"},
        {"\r\n", ""},
        {"\n", ""},
        {"\r\r\n\n", ""},
        {"", ""},
        // Only carriage returns and line feeds: a line of blanks is not empty.
        {"   \r\n", "   "},
        {"\t\r\n", "\t"},
        {"x \r\n", "x "},
        // The middle is left alone.
        {"a\r\nb\r\n", "a\r\nb"},
        {"\r\nx", "\r\nx"},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(line));
        EXPECT_EQ(strip_line_ending(line), expected);
    }
}

TEST(ParseHeaderField, SplitsAtTheFirstColonAndTrims)
{
    struct Case {
        std::string line;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    using Field = std::pair<std::string, std::string>;
    const std::string nbsp = "\xC2\xA0";
    const std::string ideo = "\xE3\x80\x80";
    const std::vector<Case> cases = {
        {"Range: bytes=0-9", Field{"Range", "bytes=0-9"}},
        {"Range:bytes=0-9", Field{"Range", "bytes=0-9"}},
        {" \tRange \t: \tbytes=0-9 \t", Field{"Range", "bytes=0-9"}},
        {nbsp + "Range" + ideo + ":" + ideo + "bytes=0-9" + nbsp, Field{"Range", "bytes=0-9"}},
        // Only the first colon splits.
        {"Host: 127.0.0.1:8080", Field{"Host", "127.0.0.1:8080"}},
        {"a:b:c", Field{"a", "b:c"}},
        // The value's middle is kept.
        {"Range: bytes = 0 - 9 ", Field{"Range", "bytes = 0 - 9"}},
        // Nothing after the colon is an empty value, still present.
        {"Range:", Field{"Range", ""}},
        {"Range:   ", Field{"Range", ""}},
        {":", Field{"", ""}},
        {": value", Field{"", "value"}},
        // No colon: no field.
        {"Range bytes=0-9", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        const auto field = parse_header_field(c.line);
        ASSERT_EQ(field.has_value(), c.expected.has_value());
        if (field) {
            EXPECT_EQ(field->name, c.expected->first);
            EXPECT_EQ(field->value, c.expected->second);
        }
    }
}

TEST(HeaderNameIs, FoldsAsciiLettersOnly)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"range", true},
        {"Range", true},
        {"RANGE", true},
        {"rAnGe", true},
        {"Ranges", false},
        {"X-Range", false},
        {"Rang", false},
        {"", false},
        {" Range", false},
        {"R\xC3\xA1nge", false},
        // Letters outside ASCII never fold to an ASCII one.
        {"R\xE2\x84\xAA"
         "nge",
         false},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(header_name_is(name, "range"), expected);
    }
}

} // namespace

namespace {

using ombrix::http::classify_header_line;
using ombrix::http::HeaderLineUse;

TEST(ClassifyHeaderLine, StrayBytesCostOnlyTheLinesTheHandlerDoesNotUse)
{
    struct Case {
        std::string line;
        HeaderLineUse use;
        std::string value;
    };
    const std::string nbsp = "\xC2\xA0";
    const std::vector<Case> cases = {
        {"\r\n", HeaderLineUse::end_of_head, ""},
        {"\n", HeaderLineUse::end_of_head, ""},
        {"Range: bytes=0-9\r\n", HeaderLineUse::range, "bytes=0-9"},
        {" rAnGe\t:" + nbsp + "bytes=1-2 \r\n", HeaderLineUse::range, "bytes=1-2"},
        {"Range:\r\n", HeaderLineUse::range, ""},
        {"Host: 127.0.0.1:8080\r\n", HeaderLineUse::host, "127.0.0.1:8080"},
        {"HOST:localhost\n", HeaderLineUse::host, "localhost"},
        {"Sec-Fetch-Site: cross-site\r\n", HeaderLineUse::fetch_site, "cross-site"},
        {"sec-fetch-mode:navigate\n", HeaderLineUse::fetch_mode, "navigate"},
        {" SEC-FETCH-DEST \t: " + nbsp + "document \r\n", HeaderLineUse::fetch_dest, "document"},
        {"Sec-Fetch-Site:\r\n", HeaderLineUse::fetch_site, ""},
        {"If-None-Match: \"a\", W/\"b\"\r\n", HeaderLineUse::if_none_match, "\"a\", W/\"b\""},
        {"if-modified-since:Sun, 06 Nov 1994 08:49:37 GMT \n", HeaderLineUse::if_modified_since,
         "Sun, 06 Nov 1994 08:49:37 GMT"},
        {" IF-RANGE\t: \"a\"\r\n", HeaderLineUse::if_range, "\"a\""},
        {"If-Range:\r\n", HeaderLineUse::if_range, ""},
        {"If-Match: \"a\"\r\n", HeaderLineUse::unused, ""},
        {"If-Unmodified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n", HeaderLineUse::unused, ""},
        {"If-None-Matches: \"a\"\r\n", HeaderLineUse::unused, ""},
        {"If-None-Match: \"caf\xE9\"\r\n", HeaderLineUse::unreadable, ""},
        {"Sec-Fetch-Sites: cross-site\r\n", HeaderLineUse::unused, ""},
        {"Sec-Fetch-User: ?1\r\n", HeaderLineUse::unused, ""},
        {"Accept: */*\r\n", HeaderLineUse::unused, ""},
        {"   \r\n", HeaderLineUse::unused, ""},
        {"Range bytes=0-9\r\n", HeaderLineUse::unused, ""},
        // Not UTF-8 in a line the handler does not use: skipped like any unused line.
        {"Cookie: pref=caf\xE9\r\n", HeaderLineUse::unused, ""},
        {"X-Bad: \xFF\xFE\r\n", HeaderLineUse::unused, ""},
        {"\xC0\xAF\r\n", HeaderLineUse::unused, ""},
        {"\xFF: bytes=0-0\r\n", HeaderLineUse::unused, ""},
        // A name that is not UTF-8 is never Range or Host, whatever its letters.
        {"R\xE4nge: bytes=0-0\r\n", HeaderLineUse::unused, ""},
        {"Range\xFF: bytes=0-0\r\n", HeaderLineUse::unused, ""},
        {"\xE9Host: x\r\n", HeaderLineUse::unused, ""},
        // Lines the handler uses keep the rule: not UTF-8 means no answer at all.
        {"Range: bytes=0-0\xE9\r\n", HeaderLineUse::unreadable, ""},
        {"RANGE:\xFF\r\n", HeaderLineUse::unreadable, ""},
        {" host \t: caf\xE9.localhost\r\n", HeaderLineUse::unreadable, ""},
        {"Host: \xED\xA0\x80\r\n", HeaderLineUse::unreadable, ""}, // a surrogate
        {"Sec-Fetch-Site: cross-sit\xE9\r\n", HeaderLineUse::unreadable, ""},
        {"sec-fetch-mode: \xFF\r\n", HeaderLineUse::unreadable, ""},
        {"Sec-Fetch-Dest: document\xC0\r\n", HeaderLineUse::unreadable, ""},
        {"Sec-Fetch-Sit\xE9: cross-site\r\n", HeaderLineUse::unused, ""},
        // Only the first ':' splits; what follows is value.
        {"Range: a:\xFF\r\n", HeaderLineUse::unreadable, ""},
        {"X: Range:\xFF\r\n", HeaderLineUse::unused, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        const auto meaning = classify_header_line(c.line);
        EXPECT_EQ(meaning.use, c.use);
        EXPECT_EQ(meaning.value, c.value);
    }
}

} // namespace
