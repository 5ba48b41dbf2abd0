#include "text/control_escapes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ombrix::text::escape_controls;

using namespace std::string_literals; // "\0"s keeps its NUL

TEST(EscapeControls, EscapesEachClassAndNothingElse)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"/srv/viewer ~!", "/srv/viewer ~!"},
        // Backslashes are a Windows path's separators, not escapes.
        {"\\\\?\\C:\\Users\\a\\x1b", "\\\\?\\C:\\Users\\a\\x1b"},
        // C0 and DEL: the three common ones by name, the rest by their hex.
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\0"s, "\\x00"},
        {"\x01\x07\x08\x0B\x0C", "\\x01\\x07\\x08\\x0b\\x0c"},
        {"\x1B]0;owned\x07\x1B[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
        {"\x1F\x20\x7E\x7F", "\\x1f ~\\x7f"},
        // C1, as the code points they are: U+0080 to U+009F, and U+00A0 is no control.
        {"\xC2\x80", "\\u0080"},
        {"\xC2\x85", "\\u0085"},
        {"\xC2\x9B"
         "2J",
         "\\u009b2J"},
        {"\xC2\x9F\xC2\xA0", "\\u009f\xC2\xA0"},
        // The line and paragraph separators; their neighbours stay.
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\\u2028b\\u2029"},
        {"\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"},
        // Other text stays as it is.
        {"/home/ren\xC3\xA9/\xE6\x97\xA5\xF0\x9F\x98\x80", "/home/ren\xC3\xA9/\xE6\x97\xA5\xF0\x9F\x98\x80"},
        // Each ill-formed subpart is U+FFFD: a lone C1 byte, an overlong line feed, a cut-off
        // sequence are not controls, nor passed on as bytes.
        {"\x9B"
         "2J",
         "\xEF\xBF\xBD"
         "2J"},
        {"\xC0\x8A", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a\xE2\x80", "a\xEF\xBF\xBD"},
        {"\xFF\n", "\xEF\xBF\xBD\\n"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(escape_controls(text), expected);
    }
}

TEST(EscapeControls, LeavesNoControlCharacterInAnyByte)
{
    // Every character below U+00A0, one at a time: what comes out is printable ASCII or the
    // character itself, never a byte below 0x20 nor DEL nor a C1 code point.
    for (char32_t c = 0; c < 0xA0; ++c) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        std::string text = c < 0x80
                               ? std::string(1, static_cast<char>(c))
                               : std::string{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        const bool control = c < 0x20 || c >= 0x7F;
        const std::string shown = escape_controls(text);
        if (!control) {
            EXPECT_EQ(shown, text);
            continue;
        }
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown[0], '\\');
        for (char b : shown) EXPECT_TRUE(b >= 0x20 && b < 0x7F) << shown;
    }
}

} // namespace
