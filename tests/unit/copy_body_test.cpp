#include "http/serve_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using ombrix::Result;
using ombrix::http::copy_body_with;
using ombrix::http::copy_chunk_bytes;

std::vector<std::byte> numbered(std::size_t length)
{
    std::vector<std::byte> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::byte>((i * 7 + i / 251) & 0xff);
    return bytes;
}

// A file with a position and a connection that records what arrives, with knobs for the ways
// each side can let the copy down.
struct Stand {
    explicit Stand(std::vector<std::byte> bytes) : file(std::move(bytes)) {}

    std::vector<std::byte> file;
    std::size_t position = 0;
    std::size_t direct_most = SIZE_MAX; // the most one direct send moves
    int direct_calls_supported = -1;    // direct sends before they report not_supported; -1: all
    bool direct_fails = false;          // a direct send fails as when the peer has gone
    bool send_fails = false;
    std::vector<std::size_t> direct_asked, read_asked;
    std::vector<std::byte> received;

    void copy(std::uint64_t count)
    {
        auto take = [&](std::size_t most) {
            std::size_t n = std::min(most, file.size() - std::min(position, file.size()));
            received.insert(received.end(), file.begin() + static_cast<std::ptrdiff_t>(position),
                            file.begin() + static_cast<std::ptrdiff_t>(position + n));
            position += n;
            return n;
        };
        copy_body_with(
            [&](std::size_t wanted) -> Result<std::size_t> {
                if (direct_asked.size() >= 100000) return std::unexpected(std::make_error_code(std::errc::timed_out));
                direct_asked.push_back(wanted);
                if (direct_calls_supported >= 0 && direct_asked.size() > static_cast<std::size_t>(direct_calls_supported))
                    return std::unexpected(std::make_error_code(std::errc::not_supported));
                if (direct_fails) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
                return take(std::min(wanted, direct_most));
            },
            [&](std::span<std::byte> buffer) -> Result<std::size_t> {
                read_asked.push_back(buffer.size());
                std::size_t n = std::min(buffer.size(), file.size() - std::min(position, file.size()));
                std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(position), n, buffer.begin());
                position += n;
                return n;
            },
            [&](std::span<const std::byte> bytes) -> Result<void> {
                if (send_fails) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
                received.insert(received.end(), bytes.begin(), bytes.end());
                return {};
            },
            count);
    }
};

std::vector<std::byte> slice(const std::vector<std::byte>& bytes, std::size_t from, std::size_t length)
{
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(from + length)};
}

TEST(CopyBody, ACountOfZeroTouchesNothing)
{
    Stand stand(numbered(10));
    stand.copy(0);
    EXPECT_TRUE(stand.direct_asked.empty());
    EXPECT_TRUE(stand.read_asked.empty());
    EXPECT_TRUE(stand.received.empty());
}

TEST(CopyBody, DirectStepsAreAtMostOneChunkAndNeverPastTheCount)
{
    struct Case {
        std::size_t file, count, direct_most;
        std::vector<std::size_t> asked;
    };
    const std::vector<Case> cases = {
        {65536, 65536, SIZE_MAX, {65536}},
        {65537, 65537, SIZE_MAX, {65536, 1}},
        {200000, 200000, SIZE_MAX, {65536, 65536, 65536, 3392}},
        {100, 10, SIZE_MAX, {10}},
        // short direct sends: the rest is asked for again
        {10, 10, 4, {10, 6, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " bytes, count " << c.count);
        Stand stand(numbered(c.file));
        stand.direct_most = c.direct_most;
        stand.copy(c.count);
        EXPECT_EQ(stand.direct_asked, c.asked);
        EXPECT_EQ(stand.received, slice(stand.file, 0, c.count));
        EXPECT_TRUE(stand.read_asked.empty());
    }
}

TEST(CopyBody, StartsAtTheFilesPosition)
{
    Stand stand(numbered(1000));
    stand.position = 300; // where serve_file's seek left it for a range
    stand.copy(200);
    EXPECT_EQ(stand.received, slice(stand.file, 300, 200));
}

TEST(CopyBody, AFileThatShrankEndsTheBodyShortAndQuietly)
{
    for (int direct_calls_supported : {-1, 0}) {
        SCOPED_TRACE(direct_calls_supported);
        Stand stand(numbered(70000));
        stand.direct_calls_supported = direct_calls_supported;
        stand.copy(200000); // the length announced before the file lost its tail
        EXPECT_EQ(stand.received, stand.file);
        // one call finds the end, and no other follows it
        auto& calls = direct_calls_supported < 0 ? stand.direct_asked : stand.read_asked;
        EXPECT_EQ(calls.size(), 3u);
    }
}

TEST(CopyBody, AFileThatGrewIsSentOnlyUpToTheCount)
{
    for (int direct_calls_supported : {-1, 0}) {
        SCOPED_TRACE(direct_calls_supported);
        Stand stand(numbered(300000));
        stand.direct_calls_supported = direct_calls_supported;
        stand.copy(65537);
        EXPECT_EQ(stand.received, slice(stand.file, 0, 65537));
    }
}

TEST(CopyBody, WhereDirectSendsAreUnsupportedTheBufferTakesOverWhereTheyStopped)
{
    for (int supported : {0, 1, 2}) {
        SCOPED_TRACE(supported);
        Stand stand(numbered(200000));
        stand.direct_most = 50000;
        stand.direct_calls_supported = supported;
        stand.copy(180000);
        EXPECT_EQ(stand.received, slice(stand.file, 0, 180000));
        // no read asks for more than a chunk or more than remains
        std::size_t left = 180000 - 50000 * static_cast<std::size_t>(supported);
        for (std::size_t asked : stand.read_asked) {
            EXPECT_LE(asked, copy_chunk_bytes);
            EXPECT_EQ(asked, std::min(left, copy_chunk_bytes));
            left -= asked;
        }
        EXPECT_EQ(left, 0u);
    }
}

TEST(CopyBody, AFailedSendEndsTheBodyWithNothingMoreTried)
{
    Stand direct(numbered(200000));
    direct.direct_fails = true;
    direct.copy(200000);
    EXPECT_EQ(direct.direct_asked.size(), 1u);
    EXPECT_TRUE(direct.read_asked.empty()); // a peer gone is no reason to try the buffer
    EXPECT_TRUE(direct.received.empty());

    Stand buffered(numbered(200000));
    buffered.direct_calls_supported = 0;
    buffered.send_fails = true;
    buffered.copy(200000);
    EXPECT_EQ(buffered.read_asked.size(), 1u);
    EXPECT_TRUE(buffered.received.empty());
}

} // namespace
