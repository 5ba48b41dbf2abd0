/*
 * Runs send_all_with against callables that stand in for a socket, so that short, empty and
 * failing sends can be scripted without a network. FakeSocket hands back a planned byte count per
 * call and keeps what it was offered, and the tests then compare that record with the calls the
 * send loop should have made. One test uses a lambda instead, because FakeSocket fails only on its
 * call limit.
 */
#include "http/connection/connection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace {

using ombrix::Result;
using ombrix::http::HttpError;
using ombrix::http::send_all_with;

std::vector<std::byte> bytes_of(const std::string& text)
{
    std::vector<std::byte> bytes;
    for (char c : text) bytes.push_back(static_cast<std::byte>(c));
    return bytes;
}

// A socket stand-in: each call accepts at most the next of `limits` (the last one repeats)
// and records what it was offered.
struct FakeSocket {
    std::vector<std::size_t> limits;
    std::vector<std::size_t> offered;
    std::vector<std::byte> received;

    Result<std::size_t> operator()(std::span<const std::byte> bytes)
    {
        // A send loop that never ends would otherwise hang the test.
        if (offered.size() >= 1000) return std::unexpected(std::make_error_code(std::errc::timed_out));
        // The number of offers recorded so far is the index of this call, so the offer may be
        // pushed only after the limit is picked. `limits` must hold at least one entry, or `size()
        // - 1` wraps round. With {4, 1, 100} and ten bytes, the calls take 4, 1 and then the
        // remaining 5.
        const std::size_t limit = limits[std::min(offered.size(), limits.size() - 1)];
        offered.push_back(bytes.size());
        const std::size_t taken = std::min(limit, bytes.size());
        received.insert(received.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
        return taken;
    }
};

TEST(SendAllWith, ContinuesAfterPartialSends)
{
    struct Case {
        std::vector<std::size_t> limits;
        std::vector<std::size_t> offered; // what each call was handed
    };
    const std::vector<Case> cases = {
        {{100}, {10}},
        {{10}, {10}},
        {{1}, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {{3}, {10, 7, 4, 1}},
        {{4, 1, 100}, {10, 6, 5}},
        {{9, 1}, {10, 1}},
    };
    // Ten different characters, so a byte lost, repeated or out of order shows up in `received`.
    const auto data = bytes_of("0123456789");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.limits));
        FakeSocket socket{c.limits, {}, {}};
        const Result<void> sent = send_all_with(socket, data);
        EXPECT_TRUE(sent.has_value());
        EXPECT_EQ(socket.received, data);
        // No call is ever offered more than what remains.
        EXPECT_EQ(socket.offered, c.offered);
    }
}

TEST(SendAllWith, AnEmptyBufferMakesNoCall)
{
    FakeSocket socket{{100}, {}, {}};
    const Result<void> sent = send_all_with(socket, std::span<const std::byte>{});
    EXPECT_TRUE(sent.has_value());
    // Even a call with no bytes would leave an entry of 0 here, so an empty record proves that the
    // socket was not touched.
    EXPECT_TRUE(socket.offered.empty());
}

TEST(SendAllWith, AZeroByteSendIsAFailureOfItsOwnKind)
{
    // The first element spells out its type because the list's element type is deduced from it. In
    // {4, 5, 0} the offers are 10, 6 and 1, so the zero comes with one byte still unsent.
    for (const std::vector<std::size_t>& limits : {std::vector<std::size_t>{0}, {4, 0}, {4, 5, 0}}) {
        SCOPED_TRACE(testing::PrintToString(limits));
        FakeSocket socket{limits, {}, {}};
        const Result<void> sent = send_all_with(socket, bytes_of("0123456789"));
        ASSERT_FALSE(sent.has_value());
        EXPECT_EQ(sent.error(), make_error_code(HttpError::zero_bytes_written));
        // It ends there: no further call.
        EXPECT_EQ(socket.offered.size(), limits.size());
    }
}

TEST(SendAllWith, ReturnsAFailingCallsErrorUnretried)
{
    const std::vector<std::error_code> errors = {
        std::make_error_code(std::errc::connection_reset),
        std::make_error_code(std::errc::broken_pipe),
        // Not even an interrupted call is made again.
        std::make_error_code(std::errc::interrupted),
    };
    for (const auto& error : errors) {
        SCOPED_TRACE(error.message());
        int calls = 0;
        // The first call takes 5 of the 10 bytes and the second fails. A retry would succeed and
        // push `calls` past 2.
        auto failing_second_call = [&](std::span<const std::byte> bytes) -> Result<std::size_t> {
            if (++calls == 2) return std::unexpected(error);
            return bytes.size() / 2;
        };
        const Result<void> sent = send_all_with(failing_second_call, bytes_of("0123456789"));
        ASSERT_FALSE(sent.has_value());
        EXPECT_EQ(sent.error(), error);
        EXPECT_EQ(calls, 2);
    }
}

TEST(SendAllWith, ZeroBytesWrittenIsNotASocketError)
{
    const std::error_code zero = make_error_code(HttpError::zero_bytes_written);
    EXPECT_NE(zero, std::make_error_code(std::errc::connection_reset));
    // Error codes compare equal only when both value and category match, so a category of its own
    // keeps this code from equalling a system error with the same number.
    EXPECT_NE(zero.category(), std::system_category());
    EXPECT_NE(zero.category(), std::generic_category());
    EXPECT_FALSE(zero.message().empty());
}

} // namespace
