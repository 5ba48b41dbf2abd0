#include "http/header_line.hpp"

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
        {"R\xE2\x84\xAA" "nge", false},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(header_name_is(name, "range"), expected);
    }
}

} // namespace
