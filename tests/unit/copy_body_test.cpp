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
using ombrix::http::copy_buffer_bytes;

constexpr std::size_t B = copy_buffer_bytes;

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
    std::size_t read_most = SIZE_MAX; // the most one read delivers
    bool read_fails = false;
    bool send_fails = false;
    std::vector<std::size_t> read_asked, sent_sizes;
    std::vector<std::byte> received;

    void copy(std::uint64_t count)
    {
        copy_body_with(
            [&](std::span<std::byte> buffer) -> Result<std::size_t> {
                read_asked.push_back(buffer.size());
                if (read_fails) return std::unexpected(std::make_error_code(std::errc::io_error));
                std::size_t left = file.size() - std::min(position, file.size());
                std::size_t n = std::min({buffer.size(), left, read_most});
                std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(position), n, buffer.begin());
                position += n;
                return n;
            },
            [&](std::span<const std::byte> bytes) -> Result<void> {
                sent_sizes.push_back(bytes.size());
                if (send_fails) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
                received.insert(received.end(), bytes.begin(), bytes.end());
                return {};
            },
            count);
    }
};

std::vector<std::byte> slice(const std::vector<std::byte>& bytes, std::size_t from, std::size_t length)
{
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(from + length)};
}

TEST(CopyBody, ACountOfZeroReadsNothing)
{
    Stand stand(numbered(10));
    stand.copy(0);
    EXPECT_TRUE(stand.read_asked.empty());
    EXPECT_TRUE(stand.received.empty());
}

TEST(CopyBody, ReadsAreAtMostOneBufferAndNeverPastTheCount)
{
    struct Case {
        std::size_t file, count, read_most;
        std::vector<std::size_t> asked;
    };
    const std::vector<Case> cases = {
        // One buffer is 65,536 bytes: a client that stops reading pins no more than that.
        {65536, 65536, SIZE_MAX, {65536}},
        {65537, 65537, SIZE_MAX, {65536, 1}},
        {B, B, SIZE_MAX, {B}},
        {B + 1, B + 1, SIZE_MAX, {B, 1}},
        {3 * B + 100, 3 * B + 100, SIZE_MAX, {B, B, B, 100}},
        {100, 10, SIZE_MAX, {10}}, // a small range: the buffer is no bigger than the range
        {B + 10, 7, SIZE_MAX, {7}},
        // short reads are sent whole, then the rest is asked for again
        {10, 10, 4, {10, 6, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " bytes, count " << c.count);
        Stand stand(numbered(c.file));
        stand.read_most = c.read_most;
        stand.copy(c.count);
        EXPECT_EQ(stand.read_asked, c.asked);
        EXPECT_EQ(stand.received, slice(stand.file, 0, c.count));
    }
}

TEST(CopyBody, EachReadIsSentAsItArrives)
{
    Stand stand(numbered(10));
    stand.read_most = 4;
    stand.copy(10);
    EXPECT_EQ(stand.sent_sizes, (std::vector<std::size_t>{4, 4, 2}));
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
    Stand stand(numbered(B + 100));
    stand.copy(3 * B); // the length announced before the file lost its tail
    EXPECT_EQ(stand.received, stand.file);
    // one read finds the end, and no other follows it
    EXPECT_EQ(stand.read_asked, (std::vector<std::size_t>{B, B, B}));
}

TEST(CopyBody, AFileThatGrewIsSentOnlyUpToTheCount)
{
    Stand stand(numbered(3 * B));
    stand.copy(B + 1);
    EXPECT_EQ(stand.received, slice(stand.file, 0, B + 1));
}

TEST(CopyBody, AFailedReadOrSendEndsTheBodyWithNothingMoreTried)
{
    Stand reading(numbered(3 * B));
    reading.read_fails = true;
    reading.copy(3 * B);
    EXPECT_EQ(reading.read_asked.size(), 1u);
    EXPECT_TRUE(reading.sent_sizes.empty());

    Stand sending(numbered(3 * B));
    sending.send_fails = true;
    sending.copy(3 * B);
    EXPECT_EQ(sending.read_asked.size(), 1u);
    EXPECT_EQ(sending.sent_sizes.size(), 1u);
    EXPECT_TRUE(sending.received.empty());
}

} // namespace
