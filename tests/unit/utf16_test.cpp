#include "platform/utf16.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/utf8.hpp"

namespace {

using ombrix::platform::split_command_line;
using ombrix::platform::utf16_to_utf8;
using ombrix::platform::utf8_to_utf16;

TEST(Utf16ToUtf8, WritesEveryPlaneAndMarksUnpairedSurrogates)
{
    struct Case {
        std::u16string utf16;
        std::string utf8;
        bool valid;
    };
    const std::vector<Case> cases = {
        {u"", "", true},
        {u"ombrix.html", "ombrix.html", true},
        {u"donn\u00e9es \u65e5\u672c",
         "donn\xC3\xA9"
         "es \xE6\x97\xA5\xE6\x9C\xAC",
         true},
        {u"\U0001F600", "\xF0\x9F\x98\x80", true},                      // a pair
        {u"a\xD800", "a\xED\xA0\x80", false},                           // high surrogate at the end
        {u"\xDC00z", "\xED\xB0\x80z", false},                           // low surrogate first
        {u"\xDBFF\xDBFF\xDFFF", "\xED\xAF\xBF\xF4\x8F\xBF\xBF", false}, // the second high pairs
    };
    for (const auto& [utf16, utf8, valid] : cases) {
        SCOPED_TRACE(utf8);
        EXPECT_EQ(utf16_to_utf8(utf16), utf8);
        EXPECT_EQ(ombrix::text::is_valid_utf8(utf16_to_utf8(utf16)), valid);
        // Whatever the system handed over comes back unchanged: a path may hold such names.
        EXPECT_EQ(utf8_to_utf16(utf8), utf16);
    }
}

TEST(Utf8ToUtf16, ReplacesOtherIllFormedParts)
{
    EXPECT_EQ(utf8_to_utf16("a\xFF"
                            "b"),
              u"a\uFFFDb");
    EXPECT_EQ(utf8_to_utf16("\xC0\xAE"), u"\uFFFD\uFFFD");
    EXPECT_EQ(utf8_to_utf16("\xE6\x97"), u"\uFFFD"); // cut short
}

TEST(SplitCommandLine, SplitsTheWayWindowsProgramsDo)
{
    struct Case {
        std::u16string line;
        std::vector<std::u16string> arguments;
    };
    const std::vector<Case> cases = {
        {u"", {u""}},
        {u"prog", {u"prog"}},
        {u"prog --no-open  8080\tC:\\viewer", {u"prog", u"--no-open", u"8080", u"C:\\viewer"}},
        // The program name ends at a quote pair and takes backslashes as they are.
        {u"\"C:\\Program Files\\o\\ombrix-server.exe\" x", {u"C:\\Program Files\\o\\ombrix-server.exe", u"x"}},
        {u"C:\\a\\\"b c", {u"C:\\a\\\"b", u"c"}},
        {u"p \"two words\" \"\"", {u"p", u"two words", u""}},
        {u"p a\"b c\"d", {u"p", u"ab cd"}},
        {u"p \"a\"\"b\"", {u"p", u"a\"b"}},     // "" inside quotes is a quote
        {u"p a\\\\b", {u"p", u"a\\\\b"}},       // backslashes before no quote are literal
        {u"p a\\\"b", {u"p", u"a\"b"}},         // odd backslashes: a literal quote
        {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}}, // even backslashes: the quote groups
        {u"p \"C:\\viewer\\\\\"", {u"p", u"C:\\viewer\\"}},
        {u"p   ", {u"p"}},
        {u"p \"unclosed arg", {u"p", u"unclosed arg"}},
        {u"p \xD800", {u"p", u"\xD800"}},
    };
    for (const auto& [line, arguments] : cases) {
        SCOPED_TRACE(utf16_to_utf8(line));
        EXPECT_EQ(split_command_line(line), arguments);
    }
}

} // namespace
