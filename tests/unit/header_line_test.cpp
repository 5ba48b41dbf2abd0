/*
 * Checks how one line of a request head is taken apart, using tables of input and expected result.
 * The tests go from small steps to the whole: line endings are stripped, a line is split into name
 * and value at its first colon, a name is compared without regard to ASCII case, and at last a raw
 * line is classified as the end of the head, a field to read, an unused line or an unreadable one.
 * The classification table feeds in lines with their endings still on and expects trimmed values,
 * so it covers the smaller steps in combination. The tests share no state.
 */
#include "http/request/request_head.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "text/ascii.hpp"

namespace {

using ombrix::http::split_header_line;
using ombrix::http::strip_line_ending;

TEST(StripLineEnding, RemovesEveryTrailingCarriageReturnAndLineFeed)
{
    // Each pair is a line and what must be left of it. Carriage returns and line feeds go from the
    // end in whatever order and number, so "x\n\r" loses both, and stripping stops at the first
    // other byte from the end.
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
        // PrintToString escapes control characters, so a failing row shows its carriage returns
        // and line feeds instead of breaking the message.
        SCOPED_TRACE(testing::PrintToString(line));
        EXPECT_EQ(strip_line_ending(line), expected);
    }
}

TEST(SplitHeaderLine, SplitsAtTheFirstColonAndTrims)
{
    // An empty `expected` means that the line gives no field at all. That differs from a field
    // whose name or value is the empty string, which ":" gives for both.
    struct Case {
        std::string line;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    using Field = std::pair<std::string, std::string>;
    // U+00A0 and U+3000 in UTF-8, blanks outside ASCII. Trimming has to take off the whole
    // sequence of two or three bytes; a trim that knew only space and tab would leave them on the
    // name and value.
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
        const auto field = split_header_line(c.line);
        // An ASSERT, because the block below dereferences `c.expected`: if a field came back where
        // none was expected, going on would read an empty optional. It ends the test, so later
        // rows are not run after such a mismatch.
        ASSERT_EQ(field.has_value(), c.expected.has_value());
        if (field) {
            EXPECT_EQ(field->name, c.expected->first);
            EXPECT_EQ(field->value, c.expected->second);
        }
    }
}

// How a header line's name is matched against the names the server reads.
TEST(EqualsAsciiLower, FoldsAsciiLettersOnly)
{
    // Each pair is a name and whether it equals "range". The whole name has to match, so "Rang"
    // and "Ranges" both fail, and " Range" fails because the comparison trims nothing: blanks must
    // be gone before a name gets here.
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
        // The name looked for is passed in lowercase; the rows vary the case of the other argument
        // alone.
        EXPECT_EQ(ombrix::text::equals_ascii_lower(name, "range"), expected);
    }
}

} // namespace

namespace {

using ombrix::http::classify_header_line;
using Use = ombrix::http::HeaderLine::Use;

TEST(ClassifyHeaderLine, StrayBytesCostOnlyTheLinesTheServerDoesNotRead)
{
    // `field` and `value` are filled in for Use::read alone. The field's name is expected in
    // lowercase however the line spells it: " rAnGe\t:" gives "range".
    struct Case {
        std::string line;
        Use use;
        std::string field; // the name of the field read
        std::string value;
    };
    const std::string nbsp = "\xC2\xA0";
    // The name decides before the value's bytes matter. The byte \xE9 in the value makes an
    // If-None-Match line unreadable but leaves a Cookie line merely unused. Only a line with
    // nothing before its ending is the end of the head; one of blanks, "   \r\n", is unused, so it
    // must not cut the head short.
    const std::vector<Case> cases = {
        {"\r\n", Use::end_of_head, "", ""},
        {"\n", Use::end_of_head, "", ""},
        {"Range: bytes=0-9\r\n", Use::read, "range", "bytes=0-9"},
        {" rAnGe\t:" + nbsp + "bytes=1-2 \r\n", Use::read, "range", "bytes=1-2"},
        {"Range:\r\n", Use::read, "range", ""},
        {"Host: 127.0.0.1:8080\r\n", Use::read, "host", "127.0.0.1:8080"},
        {"HOST:localhost\n", Use::read, "host", "localhost"},
        {"Sec-Fetch-Site: cross-site\r\n", Use::read, "sec-fetch-site", "cross-site"},
        {"sec-fetch-mode:navigate\n", Use::read, "sec-fetch-mode", "navigate"},
        {" SEC-FETCH-DEST \t: " + nbsp + "document \r\n", Use::read, "sec-fetch-dest", "document"},
        {"Sec-Fetch-Site:\r\n", Use::read, "sec-fetch-site", ""},
        {"If-None-Match: \"a\", W/\"b\"\r\n", Use::read, "if-none-match", "\"a\", W/\"b\""},
        {"if-modified-since:Sun, 06 Nov 1994 08:49:37 GMT \n", Use::read, "if-modified-since",
         "Sun, 06 Nov 1994 08:49:37 GMT"},
        {" IF-RANGE\t: \"a\"\r\n", Use::read, "if-range", "\"a\""},
        {"If-Range:\r\n", Use::read, "if-range", ""},
        {"If-Match: \"a\"\r\n", Use::unused, "", ""},
        {"If-Unmodified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n", Use::unused, "", ""},
        {"If-None-Matches: \"a\"\r\n", Use::unused, "", ""},
        {"If-None-Match: \"caf\xE9\"\r\n", Use::unreadable, "", ""},
        {"Sec-Fetch-Sites: cross-site\r\n", Use::unused, "", ""},
        {"Sec-Fetch-User: ?1\r\n", Use::unused, "", ""},
        {"Accept: */*\r\n", Use::unused, "", ""},
        {"   \r\n", Use::unused, "", ""},
        {"Range bytes=0-9\r\n", Use::unused, "", ""},
        // Not UTF-8 in a line the handler does not use: skipped like any unused line.
        {"Cookie: pref=caf\xE9\r\n", Use::unused, "", ""},
        {"X-Bad: \xFF\xFE\r\n", Use::unused, "", ""},
        {"\xC0\xAF\r\n", Use::unused, "", ""},
        {"\xFF: bytes=0-0\r\n", Use::unused, "", ""},
        // A name that is not UTF-8 is never Range or Host, whatever its letters.
        {"R\xE4nge: bytes=0-0\r\n", Use::unused, "", ""},
        {"Range\xFF: bytes=0-0\r\n", Use::unused, "", ""},
        {"\xE9Host: x\r\n", Use::unused, "", ""},
        // Lines the handler uses keep the rule: not UTF-8 means no answer at all.
        {"Range: bytes=0-0\xE9\r\n", Use::unreadable, "", ""},
        {"RANGE:\xFF\r\n", Use::unreadable, "", ""},
        {" host \t: caf\xE9.localhost\r\n", Use::unreadable, "", ""},
        {"Host: \xED\xA0\x80\r\n", Use::unreadable, "", ""}, // a surrogate
        {"Sec-Fetch-Site: cross-sit\xE9\r\n", Use::unreadable, "", ""},
        {"sec-fetch-mode: \xFF\r\n", Use::unreadable, "", ""},
        {"Sec-Fetch-Dest: document\xC0\r\n", Use::unreadable, "", ""},
        {"Sec-Fetch-Sit\xE9: cross-site\r\n", Use::unused, "", ""},
        // Only the first ':' splits; what follows is value.
        {"Range: a:\xFF\r\n", Use::unreadable, "", ""},
        {"X: Range:\xFF\r\n", Use::unused, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        const auto line = classify_header_line(c.line);
        EXPECT_EQ(line.use, c.use);
        // Compared for every row, not just the read ones: an unused or unreadable line has to come
        // back with an empty value, so none of its text is handed on.
        EXPECT_EQ(line.value, c.value);
        // `field` is dereferenced for read lines alone. The table promises nothing about it for
        // the other uses, so a caller has to look at `use` first.
        if (c.use == Use::read) {
            EXPECT_EQ(line.field->name, c.field);
        }
    }
}

} // namespace
