#include "http/request/line_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "http/limits.hpp"

namespace {

using ombrix::Result;
using ombrix::http::BasicLineReader;
using ombrix::http::Connection;
using ombrix::http::HttpError;

// A stream in memory, delivered in receives of at most the next of `sizes` bytes (the last
// size repeats), never more than a connection's buffer holds; fails instead of receiving once
// `fail_after` receives have been made.
struct MemoryReceiver {
    std::string data;
    std::vector<std::size_t> sizes = {ombrix::http::receive_buffer_bytes};
    std::size_t fail_after = SIZE_MAX;
    std::size_t at = 0;
    std::size_t calls = 0;

    Result<std::span<const char>> receive()
    {
        if (calls >= fail_after) return std::unexpected(std::make_error_code(std::errc::connection_reset));
        const std::size_t size = sizes[std::min(calls, sizes.size() - 1)];
        ++calls;
        const std::size_t n = std::min({size, ombrix::http::receive_buffer_bytes, data.size() - at});
        const std::span<const char> received(data.data() + at, n);
        at += n;
        return received;
    }
};

// Every line the reader hands out until the end of the stream or a failure; the failure last.
std::vector<std::string> lines_of(MemoryReceiver receiver, std::size_t budget = 1 << 20,
                                  std::error_code* failure = nullptr)
{
    BasicLineReader<MemoryReceiver> reader(receiver, budget);
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
        std::string text = "kept:";
        auto length = reader.next_line(text);
        if (!length) {
            EXPECT_EQ(text, "kept:") << "a failed call leaves the text as it was";
            if (failure) *failure = length.error();
            break;
        }
        EXPECT_EQ(*length, text.size() - 5);
        if (*length == 0) break;
        lines.push_back(text.substr(5));
    }
    return lines;
}

TEST(LineReader, SplitsAtLineFeedsAcrossReceives)
{
    using Lines = std::vector<std::string>;
    const std::string long_line = std::string(20000, 'x') + "\n";
    struct Case {
        std::string data;
        std::vector<std::size_t> sizes;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"GET / HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n", {8192}, {"GET / HTTP/1.1\r\n", "Range: bytes=0-1\r\n", "\r\n"}},
        {"GET / HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n", {1}, {"GET / HTTP/1.1\r\n", "Range: bytes=0-1\r\n", "\r\n"}},
        {"GET / HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n",
         {3, 5, 2},
         {"GET / HTTP/1.1\r\n", "Range: bytes=0-1\r\n", "\r\n"}},
        // The end of the stream ends the last line; a carriage return is an ordinary byte.
        {"a\nb", {8192}, {"a\n", "b"}},
        {"a\rb\r", {2}, {"a\rb\r"}},
        {"", {8192}, {}},
        {"\n\n", {8192}, {"\n", "\n"}},
        // Lines longer than the buffer are assembled; bytes are handed out raw.
        {long_line + "y\n", {8192}, {long_line, "y\n"}},
        {"caf\xE9\n\xFF\xFE\n", {8192}, {"caf\xE9\n", "\xFF\xFE\n"}},
        {std::string("a\0b\n", 4), {8192}, {std::string("a\0b\n", 4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.data.substr(0, 40)));
        EXPECT_EQ(lines_of({.data = c.data, .sizes = c.sizes}), c.expected);
    }
}

TEST(LineReader, NeverHandsOutMoreThanItsBudget)
{
    struct Case {
        std::string data;
        std::size_t budget;
        std::vector<std::string> expected;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"abc\nde\n", 7, {"abc\n", "de\n"}, false},
        {"abc\nde\n", 6, {"abc\n"}, true},
        {"abc\nde\n", 3, {}, true},
        {"abc\nde\n", 0, {}, true},
        {"", 0, {}, false},
        {std::string(10000, 'a') + "\n", 9000, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.data.substr(0, 40)) + " budget " + std::to_string(c.budget));
        for (std::size_t size : {std::size_t{1}, std::size_t{4}, std::size_t{8192}}) {
            std::error_code failure;
            EXPECT_EQ(lines_of({.data = c.data, .sizes = {size}}, c.budget, &failure), c.expected);
            EXPECT_EQ(failure, c.fails ? make_error_code(HttpError::request_head_too_large) : std::error_code());
        }
    }
}

// A line longer than what the caller keeps streams by: its start is kept, its whole length
// counted, and the next line starts where it ended, whatever the receives' sizes.
TEST(LineReader, KeepsOnlyTheStartOfALongLine)
{
    struct Case {
        std::string data;
        std::size_t keep;
        std::vector<std::pair<std::string, std::size_t>> expected; // kept text, whole length
    };
    const std::string long_line = std::string(20000, 'x') + "\n";
    const std::vector<Case> cases = {
        {"abcdef\ngh\n", 3, {{"abc", 7}, {"gh\n", 3}}},
        {"abc\n", 4, {{"abc\n", 4}}},
        {"abc\n", 0, {{"", 4}}},
        {"abcdef", 2, {{"ab", 6}}},
        {long_line + "y\n", 100, {{std::string(100, 'x'), long_line.size()}, {"y\n", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.data.substr(0, 40)) + " keep " + std::to_string(c.keep));
        for (std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{8192}}) {
            MemoryReceiver receiver{.data = c.data, .sizes = {size}};
            BasicLineReader<MemoryReceiver> reader(receiver, 1 << 20);
            for (const auto& [kept, length] : c.expected) {
                std::string text = "kept:";
                auto got = reader.next_line(text, c.keep);
                ASSERT_TRUE(got.has_value());
                EXPECT_EQ(*got, length);
                EXPECT_EQ(text, "kept:" + kept);
            }
            std::string rest;
            EXPECT_EQ(reader.next_line(rest, c.keep), Result<std::size_t>(0)) << "the stream is used up";
        }
    }
}

TEST(LineReader, AReceiveFailureFailsTheLine)
{
    std::error_code failure;
    // The second receive fails in the middle of the second line.
    EXPECT_EQ(lines_of({.data = "abc\ndef\n", .sizes = {5}, .fail_after = 1}, 1 << 20, &failure),
              std::vector<std::string>{"abc\n"});
    EXPECT_EQ(failure, std::errc::connection_reset);
}

TEST(LineReader, ReceivesAgainOnlyOnceAllThatArrivedIsHandedOut)
{
    MemoryReceiver receiver{.data = "a\nbc\nd\n", .sizes = {6, 8192}};
    BasicLineReader<MemoryReceiver> reader(receiver, 1 << 20);
    std::string text;
    struct Step {
        std::string line;
        std::size_t receives; // made by the time the line is handed out
    };
    // The first receive delivers "a\nbc\nd"; "d" waits for the next receive to end its line.
    for (const Step& step : std::vector<Step>{{"a\n", 1}, {"bc\n", 1}, {"d\n", 2}, {"", 3}}) {
        text.clear();
        ASSERT_TRUE(reader.next_line(text).has_value());
        EXPECT_EQ(text, step.line);
        EXPECT_EQ(receiver.calls, step.receives) << step.line;
    }
}

} // namespace
