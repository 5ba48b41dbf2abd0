/*
 * Checks the UTF-8 decoder at three levels with tables of byte strings. The first table pins down
 * single steps of decode_utf8: the code point, the bytes consumed and whether they were well
 * formed. The other two check whole texts, once for a verdict and once for the repaired text. The
 * same ill-formed sequences recur across the tables, so a change to how the decoder divides bad
 * bytes shows up both as a step length and as a number of replacement characters.
 */
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using ombrix::text::decode_utf8;
using ombrix::text::is_valid_utf8;
using ombrix::text::replace_ill_formed_utf8;

// A step over ill-formed bytes yields this code point, but the same character may also stand in
// valid input as EF BF BD. That is why the cases check well_formed separately.
constexpr char32_t replacement = U'\uFFFD';

TEST(DecodeUtf8, OneStepAtATime)
{
    struct Case {
        std::string text;
        // The step starts at this byte offset. In "a\xC3\xA9" at 1 it skips the "a" and joins 0x03
        // and 0x29 into 0x03 * 64 + 0x29 = 0xE9.
        std::size_t at;
        char32_t code_point;
        // For an ill-formed step this is how far a caller must advance, so it is at least 1 in the
        // table; a 0 would leave a loop over the text standing still.
        std::size_t length;
        bool well_formed;
    };
    const std::vector<Case> cases = {
        {"A", 0, U'A', 1, true},
        {std::string(1, '\0'), 0, U'\0', 1, true},
        {"\x7F", 0, 0x7F, 1, true},
        {"\xC2\x80", 0, 0x80, 2, true},
        {"\xC2\xA0", 0, 0xA0, 2, true},
        {"\xDF\xBF", 0, 0x7FF, 2, true},
        {"\xE0\xA0\x80", 0, 0x800, 3, true},
        {"\xE3\x80\x80", 0, 0x3000, 3, true},
        {"\xED\x9F\xBF", 0, 0xD7FF, 3, true},
        {"\xEE\x80\x80", 0, 0xE000, 3, true},
        {"\xEF\xBF\xBF", 0, 0xFFFF, 3, true},
        {"\xF0\x90\x80\x80", 0, 0x10000, 4, true},
        {"\xF0\x9F\x98\x80", 0, 0x1F600, 4, true},
        {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4, true},
        {"a\xC3\xA9", 1, 0xE9, 2, true},
        // A byte that cannot begin a sequence is one subpart.
        {"\x80", 0, replacement, 1, false},
        {"\xBF", 0, replacement, 1, false},
        {"\xC0\xAF", 0, replacement, 1, false}, // overlong
        {"\xC1\xBF", 0, replacement, 1, false}, // overlong
        {"\xF5\x80\x80\x80", 0, replacement, 1, false},
        {"\xFF", 0, replacement, 1, false},
        // The second byte rules out overlongs, surrogates and values above U+10FFFF.
        {"\xE0\x80\xAF", 0, replacement, 1, false},
        {"\xED\xA0\x80", 0, replacement, 1, false},
        {"\xF0\x80\x80\x80", 0, replacement, 1, false},
        {"\xF4\x90\x80\x80", 0, replacement, 1, false},
        // The longest prefix of a well-formed sequence that breaks off is one subpart.
        {"\xC2", 0, replacement, 1, false},
        {"\xC2"
         "A",
         0, replacement, 1, false},
        {"\xE2\x82", 0, replacement, 2, false},
        {"\xE2\x82"
         "A",
         0, replacement, 2, false},
        {"\xF0\x9F\x98", 0, replacement, 3, false},
        {"\xF0\x9F\x98"
         "A",
         0, replacement, 3, false},
        {"\xF0\x9F"
         "\xC2\xA0",
         0, replacement, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " at " + std::to_string(c.at));
        const auto step = decode_utf8(c.text, c.at);
        EXPECT_EQ(static_cast<std::uint32_t>(step.code_point), static_cast<std::uint32_t>(c.code_point));
        EXPECT_EQ(step.length, c.length);
        EXPECT_EQ(step.well_formed, c.well_formed);
    }
}

TEST(IsValidUtf8, WholeTexts)
{
    // The explicit length 10 counts the NUL in "nul\0inside" (3 + 1 + 6); built from the bare
    // literal, the string would end before it.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain ASCII", true},
        {std::string("nul\0inside", 10), true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"\xEF\xBF\xBD", true},
        {"caf\xC3", false},
        {"\xFF", false},
        {"a\x80"
         "b",
         false},
        {"\xC0\xAE", false},
        {"\xED\xA0\x80", false},
        {"\xED\xBF\xBF", false},
        {"\xF4\x90\x80\x80", false},
        {"\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(is_valid_utf8(text), valid);
    }
}

// The number of replacements follows from the step lengths. E2 82 is a good start cut short, so it
// becomes one; after E0 the byte 80 is not allowed, so E0, 80 and AF become one each. In the last
// case F1 80 80, E1 80 and C2 give three in a row before the "b".
TEST(ReplaceIllFormedUtf8, OneReplacementPerMaximalSubpart)
{
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"valid \xC3\xA9\xE2\x82\xAC", "valid \xC3\xA9\xE2\x82\xAC"},
        {"\xFF", r},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC0\xAE", r + r},
        {"\xE0\x80\xAF", r + r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xE2\x82", r},
        {"\xE2\x82"
         "x",
         r + "x"},
        {"\xF0\x9F\x98", r},
        {"\xF4\x90\x80\x80", r + r + r + r},
        // The example the Unicode Standard gives for its recommended practice.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + r + r + r + "b" + r + "c" + r + r + "d"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(replace_ill_formed_utf8(text), expected);
    }
}

} // namespace
