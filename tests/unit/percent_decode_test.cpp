#include "resolve/percent_decode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ombrix::resolve::percent_decode;

const std::string fffd = "\xEF\xBF\xBD";

struct DecodeCase {
    std::string input;
    std::string expected;
};

void check(const std::vector<DecodeCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(percent_decode(c.input), c.expected);
    }
}

TEST(PercentDecode, DecodesTwoHexDigitEscapes)
{
    check({
        {"", ""},
        {"/", "/"},
        {"/plain/path.txt", "/plain/path.txt"},
        {"/%41%42", "/AB"},
        {"/%4a", "/J"},
        {"/%4A", "/J"},
        {"%2F", "/"},
        {"/%2Fdata.json", "//data.json"},
        {"/a%3Fb", "/a?b"},
        {"/%2e%2e/x", "/../x"},
        {"/%2E%2E%2Fx", "/../x"},
        {"/..%5Cx", "/..\\x"},
        {"/%20", "/ "},
        {"/%7e%7E", "/~~"},
        {"/%e2%82%ac", "/\xE2\x82\xAC"},
        // A plus sign is not a space here.
        {"/a+b.txt", "/a+b.txt"},
    });
}

TEST(PercentDecode, KeepsMalformedEscapesLiteral)
{
    check({
        {"/%zz", "/%zz"},
        {"/%4", "/%4"},
        {"/a%", "/a%"},
        {"%", "%"},
        {"%%", "%%"},
        {"/%g1", "/%g1"},
        {"/%1g", "/%1g"},
        {"/% 41", "/% 41"},
        // After a literal "%", the next bytes are examined afresh.
        {"/%%41", "/%A"},
        {"/%%%41", "/%%A"},
        // Single pass: what an escape yields is never decoded again.
        {"/%2541", "/%41"},
        {"/%252F", "/%2F"},
    });
}

TEST(PercentDecode, AnyByteValueCanResult)
{
    EXPECT_EQ(percent_decode("/%00"), std::string("/\0", 2));
    EXPECT_EQ(percent_decode("/a%00.txt"), std::string("/a\0.txt", 7));
    EXPECT_EQ(percent_decode("%0A%0d%09"), "\n\r\t");
    EXPECT_EQ(percent_decode("%7F"), "\x7F");
}

TEST(PercentDecode, ReplacesEachMaximalIllFormedSubpart)
{
    check({
        {"/%FF.txt", "/" + fffd + ".txt"},
        {"/%ff", "/" + fffd},
        {"%80", fffd},
        {"%FE%FF", fffd + fffd},
        // Overlong forms.
        {"%C0%AE", fffd + fffd},
        {"/%C0%AE%C0%AE/x", "/" + fffd + fffd + fffd + fffd + "/x"},
        {"%C1%81", fffd + fffd},
        // E0 cannot be followed by 80, so E0 is a subpart alone, then 80, then AF.
        {"%E0%80%AF", fffd + fffd + fffd},
        {"%F0%80%80%80", fffd + fffd + fffd + fffd},
        // Encoded surrogates.
        {"%ED%A0%80", fffd + fffd + fffd},
        {"%ED%BF%BF", fffd + fffd + fffd},
        // Sequences that break off.
        {"%E2%82", fffd},
        {"%E2%82x", fffd + "x"},
        {"%F0%9F%98", fffd},
        {"%F0%9F%98/", fffd + "/"},
        {"%C3", fffd},
        // Above U+10FFFF.
        {"%F4%90%80%80", fffd + fffd + fffd + fffd},
        {"%F5%80%80%80", fffd + fffd + fffd + fffd},
        // Well-formed stretches between them stay as they are.
        {"/a%FFb%C3%A9c%80", "/a" + fffd +
                                 "b\xC3\xA9"
                                 "c" +
                                 fffd},
        {"/%F0%9F%98%80", "/\xF0\x9F\x98\x80"},
        {"/%F4%8F%BF%BF", "/\xF4\x8F\xBF\xBF"},
        // Raw bytes that arrive undecoded follow the same rule.
        {"/\xFF", "/" + fffd},
    });
}

} // namespace
