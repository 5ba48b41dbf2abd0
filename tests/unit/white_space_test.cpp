/*
 * Checks which characters count as white space and how trimming and word splitting use that set.
 * The set itself is compared with a written list over the whole code point range. The trimming and
 * splitting tests then work on UTF-8 text, where a white space character may take up to three
 * bytes, and mix in look-alike characters and stray bytes that must survive. A change to the set
 * therefore tends to show in several tests at once.
 */
#include "text/white_space.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using ombrix::text::is_white_space;
using ombrix::text::split_words;
using Words = std::vector<std::string>;
using ombrix::text::trim_white_space;

// UTF-8 forms of the non-ASCII characters used below.
const std::string nel = "\xC2\x85";
// The last byte, A0, also ends other characters such as U+20A0, so looking at single bytes from
// the end of a text would cut those apart.
const std::string nbsp = "\xC2\xA0";
const std::string ogham = "\xE1\x9A\x80";
const std::string en_quad = "\xE2\x80\x80";  // U+2000
const std::string hair = "\xE2\x80\x8A";     // U+200A
const std::string zwsp = "\xE2\x80\x8B";     // U+200B, not White_Space
const std::string line_sep = "\xE2\x80\xA8"; // U+2028
const std::string para_sep = "\xE2\x80\xA9"; // U+2029
const std::string nnbsp = "\xE2\x80\xAF";    // U+202F
const std::string mmsp = "\xE2\x81\x9F";     // U+205F
const std::string ideo = "\xE3\x80\x80";     // U+3000
const std::string bom = "\xEF\xBB\xBF";      // U+FEFF, not White_Space

// The sweep visits each value from 0 to 0x10FFFF, so it catches a code point wrongly added as well
// as one left out.
TEST(IsWhiteSpace, HasExactlyTheTwentyFiveCodePoints)
{
    const std::vector<char32_t> members = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                           0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                           0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    // Guards the list above against an edit that drops or adds an entry. The 25 are five controls
    // from 0x09 to 0x0D, four more up to 0x1680, eleven from 0x2000 to 0x200A and five after that.
    ASSERT_EQ(members.size(), 25u);
    std::size_t found = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const bool expected = std::find(members.begin(), members.end(), c) != members.end();
        // ADD_FAILURE lets the sweep go on, so one run names all the code points that differ.
        if (is_white_space(c) != expected) ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c);
        if (is_white_space(c)) ++found;
    }
    EXPECT_EQ(found, 25u);
}

// Several of these sit right beside a member: 0x08 comes before the tab and 0x200B follows the
// hair space 0x200A, so a range that is one too wide fails here.
TEST(IsWhiteSpace, LookAlikesAreNotWhiteSpace)
{
    // Zero width space, joiners, word joiner, BOM, Mongolian vowel separator, the
    // information separators and backspace.
    for (char32_t c :
         std::vector<char32_t>{0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF, 0x180E, 0x1C, 0x1F, 0x08, 0x00, 0xAD}) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c));
        EXPECT_FALSE(is_white_space(c));
    }
}

TEST(TrimWhiteSpace, RemovesWhiteSpaceCharactersAtBothEndsOnly)
{
    // Ill-formed bytes stop the trimming but do not hide white space next to them: in E2 C2 A0 the
    // final C2 A0 is a whole no-break space and goes, while the lone E2 stays.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"x", "x"},
        {" x ", "x"},
        {"\t\r\n\v\f x \f\v\n\r\t", "x"},
        {"  a b  ", "a b"},
        {"a \t b", "a \t b"},
        {"   ", ""},
        {" \t" + nbsp + ideo, ""},
        {nel + "x" + nel, "x"},
        {nbsp + "x" + nbsp, "x"},
        {ogham + "x" + ogham, "x"},
        {en_quad + hair + "x" + hair + en_quad, "x"},
        {line_sep + para_sep + "x" + nnbsp + mmsp, "x"},
        {ideo + "bytes=0-9" + ideo, "bytes=0-9"},
        // The middle is never touched.
        {" a" + nbsp + ideo + "b ", "a" + nbsp + ideo + "b"},
        // Look-alikes that are not White_Space stay.
        {zwsp + "x" + zwsp, zwsp + "x" + zwsp},
        {bom + "x" + bom, bom + "x" + bom},
        {" " + zwsp + " ", zwsp},
        // Tested on characters, not bytes: a lone 0x85 or 0xA0 byte is not U+0085 or U+00A0.
        {"\x85"
         "x\xA0",
         "\x85"
         "x\xA0"},
        {"x\xE2\x82\xA0", "x\xE2\x82\xA0"}, // U+20A0 ends in the byte A0
        {"\xE2" + nbsp, "\xE2"},
        {"\xFF ", "\xFF"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(trim_white_space(text), expected);
    }
}

TEST(SplitWords, SplitsAtRunsOfWhiteSpace)
{
    // A run of white space makes one gap, whichever characters it mixes, and white space at the
    // ends makes no empty word. A text of nothing but white space thus gives an empty list.
    const std::vector<std::pair<std::string, Words>> cases = {
        {"", {}},
        {" \t\r\n", {}},
        {nbsp + ideo, {}},
        {"GET", {"GET"}},
        {"GET\r\n", {"GET"}},
        {"GET / HTTP/1.1\r\n", {"GET", "/", "HTTP/1.1"}},
        {"\t GET  /  HTTP/1.1 \r\n", {"GET", "/", "HTTP/1.1"}},
        {"a" + nbsp + "b" + ideo + "c", {"a", "b", "c"}},
        {"a" + nel + "b" + ogham + "c" + hair + "d" + line_sep + "e", {"a", "b", "c", "d", "e"}},
        {"a" + zwsp + "b", {"a" + zwsp + "b"}},
        {"a" + bom + "b c", {"a" + bom + "b", "c"}},
        // Bytes that only look like the tail of a White_Space character belong to the word.
        {"a\xA0"
         "b \xFF",
         {"a\xA0"
          "b",
          "\xFF"}},
        {"caf\xC3\xA9 ol\xC3\xA9", {"caf\xC3\xA9", "ol\xC3\xA9"}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        const auto views = split_words(text);
        // Turned into strings so that the result can be compared with the expected list by
        // content.
        EXPECT_EQ(Words(views.begin(), views.end()), expected);
    }
}

// The limit cuts the list and does not join the rest to the last word: with 2, "GET / HTTP/1.1"
// gives "GET" and "/", and the version is dropped. A limit above the number of words changes
// nothing, and 0 gives no words.
TEST(SplitWords, StopsAtTheWordsAskedFor)
{
    const std::vector<std::tuple<std::string, std::size_t, Words>> cases = {
        {"GET / HTTP/1.1\r\n", 2, {"GET", "/"}},
        {"GET /", 2, {"GET", "/"}},
        {" a  b ", 1, {"a"}},
        {"a", 2, {"a"}},
        {"a b", 0, {}},
    };
    for (const auto& [text, max_words, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        const auto views = split_words(text, max_words);
        EXPECT_EQ(Words(views.begin(), views.end()), expected);
    }
}

} // namespace
