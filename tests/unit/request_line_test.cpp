#include "http/request/request_head.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ombrix::http::parse_request_line;

struct LineCase {
    std::string line;
    std::optional<std::pair<std::string, std::string>> expected; // method and target
};

TEST(ParseRequestLine, TakesTheFirstTwoWords)
{
    using Words = std::pair<std::string, std::string>;
    const std::string nbsp = "\xC2\xA0";
    const std::string ideo = "\xE3\x80\x80";
    const std::vector<LineCase> cases = {
        {"GET / HTTP/1.1\r\n", Words{"GET", "/"}},
        {"GET /a/b.txt?x=1 HTTP/1.1\r\n", Words{"GET", "/a/b.txt?x=1"}},
        {"HEAD /ombrix.html HTTP/1.0\n", Words{"HEAD", "/ombrix.html"}},
        // No version word, or any number of further words, changes nothing.
        {"GET /\r\n", Words{"GET", "/"}},
        {"GET /", Words{"GET", "/"}},
        {"GET / HTTP/9.9 extra words\r\n", Words{"GET", "/"}},
        {"GET / nonsense\r\n", Words{"GET", "/"}},
        // Any run of White_Space separates, and surrounds, the words.
        {"\t GET  /  HTTP/1.1\r\n", Words{"GET", "/"}},
        {"GET\t/\tHTTP/1.1\r\n", Words{"GET", "/"}},
        {"GET" + nbsp + "/x" + nbsp + "HTTP/1.1\r\n", Words{"GET", "/x"}},
        {"GET" + ideo + "/x" + ideo + "HTTP/1.1\r\n", Words{"GET", "/x"}},
        {"GET\v\f/x\r\r\n", Words{"GET", "/x"}},
        // Case is kept as it is: the method test comes later.
        {"get / HTTP/1.1\r\n", Words{"get", "/"}},
        {"POST /form HTTP/1.1\r\n", Words{"POST", "/form"}},
        // A zero width space does not separate.
        {"GET\xE2\x80\x8B/x HTTP/1.1\r\n", Words{"GET\xE2\x80\x8B/x", "HTTP/1.1"}},
        // Fewer than two words.
        {"\r\n", std::nullopt},
        {"\n", std::nullopt},
        {"", std::nullopt},
        {"GET\r\n", std::nullopt},
        {"HEAD\r\n", std::nullopt},
        {"  GET  \r\n", std::nullopt},
        {" \t" + nbsp + ideo + "\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        const auto parsed = parse_request_line(c.line);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->method, c.expected->first);
            EXPECT_EQ(parsed->target, c.expected->second);
        }
    }
}

} // namespace
