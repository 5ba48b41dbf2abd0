/*
 * Runs the body copy against a fake file and a fake connection, both played by Stand, and checks
 * the bytes that arrive as well as the sizes of reads and sends, the waits and the seeks on the
 * way. The copy starts with small reads and moves to a large buffer once enough has gone out
 * without a long wait. When a send on the large buffer stalls, the buffer is given back, the file
 * is sought to the first unsent byte and the copy goes on small. Tests set Stand's knobs first,
 * call copy, then read its logs.
 */
#include "http/response/copy_body.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using ombrix::Result;
using ombrix::http::copy_body_with;
using ombrix::http::copy_buffer_bytes;
using ombrix::http::grow_after_bytes;
using ombrix::http::keep_up_time;
using ombrix::http::large_copy_buffer_bytes;
using ombrix::http::stall_time;
using Wait = std::optional<std::chrono::milliseconds>;

// The expected reads count G / B small buffers before the first large one, so they hold only while
// G is a whole multiple of B. The 32 MiB row further down also needs G + 6 * L to be exactly 32
// MiB.
constexpr std::size_t B = copy_buffer_bytes;
constexpr std::size_t L = large_copy_buffer_bytes;
constexpr std::size_t G = grow_after_bytes;
constexpr std::size_t MiB = std::size_t{1} << 20;
// As an entry in `takes`, this lets a send take whatever it is given, since send_now keeps the
// smaller of the two.
constexpr std::size_t all = SIZE_MAX;

// `count` reads of `size` each, run after run.
std::vector<std::size_t> runs(std::initializer_list<std::pair<std::size_t, std::size_t>> list)
{
    std::vector<std::size_t> sizes;
    // For example, {{2, B}, {1, 5}} becomes B, B, 5.
    for (auto [count, size] : list) sizes.insert(sizes.end(), count, size);
    return sizes;
}

std::vector<std::byte> numbered(std::size_t length)
{
    std::vector<std::byte> bytes(length);
    // The i / 251 term keeps the pattern from repeating every 256 bytes. Byte 0 is 0 but byte
    // 65536 is 5, so a buffer sent twice, skipped or taken from the wrong offset does not compare
    // equal.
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
    // What each send takes in turn, at most (0: no room); all it is given once these run out.
    std::deque<std::size_t> takes;
    // What each wait for room finds in turn (false: the time ran out); room once these run out.
    std::deque<bool> rooms;
    bool large_refused = false;             // no large buffer may be had
    std::function<void()> on_seek, on_read; // run before each seek, before each read
    // These log what was asked for, not what was delivered: a short or failed read still enters
    // its full buffer size, and a send that takes nothing still enters the size it was offered.
    std::vector<std::size_t> read_asked, sent_sizes, large_taken;
    std::vector<std::uint64_t> seeks;
    // An empty optional stands for a wait without a time limit.
    std::vector<std::optional<std::chrono::milliseconds>> waits;
    std::size_t large_given_back = 0;
    std::vector<std::byte> received;
    std::vector<std::byte> large_storage;

    Result<std::size_t> read(std::span<std::byte> buffer)
    {
        // The hook runs before this read is logged, so inside it read_asked.size() is the number
        // of earlier reads. The test that cuts the file after the re-read counts on this order.
        if (on_read) on_read();
        read_asked.push_back(buffer.size());
        if (read_fails) return std::unexpected(std::make_error_code(std::errc::io_error));
        // The position may lie past the end once a test has cut the file. Without the min the
        // unsigned subtraction would wrap to a huge count; with it the read delivers 0, the end of
        // the file.
        std::size_t left = file.size() - std::min(position, file.size());
        std::size_t n = std::min({buffer.size(), left, read_most});
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(position), n, buffer.begin());
        position += n;
        return n;
    }
    Result<void> seek(std::uint64_t offset)
    {
        if (on_seek) on_seek();
        seeks.push_back(offset);
        position = static_cast<std::size_t>(offset);
        return {};
    }
    Result<std::size_t> send_now(std::span<const std::byte> bytes)
    {
        sent_sizes.push_back(bytes.size());
        if (send_fails) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
        std::size_t n = bytes.size();
        // Each send uses up one entry, a 0 included, so the entries line up with sends and not
        // with reads.
        if (!takes.empty()) {
            n = std::min(n, takes.front());
            takes.pop_front();
        }
        received.insert(received.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
    Result<bool> wait_for_room(std::optional<std::chrono::milliseconds> timeout)
    {
        waits.push_back(timeout);
        if (rooms.empty()) return true;
        bool room = rooms.front();
        rooms.pop_front();
        return room;
    }
    std::span<std::byte> take_large(std::size_t size)
    {
        // An empty span is how a refusal is told; the copy must then carry on with its small
        // buffer.
        if (large_refused) return {};
        EXPECT_EQ(large_taken.size(), large_given_back) << "a large buffer taken while one is held";
        large_taken.push_back(size);
        // Filled with a mark, so that bytes sent from the wrong part of it show.
        large_storage.assign(size, std::byte{0xee});
        return large_storage;
    }
    void give_back_large()
    {
        ++large_given_back;
        // The size stays the same, so bytes sent from a buffer already given back go out as 0xdd
        // and the comparison with the file fails.
        large_storage.assign(large_storage.size(), std::byte{0xdd}); // what a freed buffer may hold
    }

    // The current position goes along as the start, so a test that sets `position` beforehand
    // copies from the middle of the file.
    void copy(std::uint64_t count) { copy_body_with(*this, position, count); }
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
    stand.position = 300; // where send_response's seek left it for a range
    stand.copy(200);
    EXPECT_EQ(stand.received, slice(stand.file, 300, 200));
}

// The second read delivers only the last 100 bytes. That leaves 2 * B - 100 of the count, still
// more than a buffer, so the third read asks for B again and gets 0.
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

TEST(CopyBody, TheLargeBufferIsTakenOnlyOnceTheClientKeepsUp)
{
    struct Case {
        const char* name;
        std::size_t file;
        std::deque<std::size_t> takes;
        std::deque<bool> rooms;
        bool large_refused;
        std::vector<std::size_t> asked, large_taken;
        std::vector<Wait> waits;
    };
    // The first 64 sends go through whole and the 65th finds no room, which puts the wait in the
    // middle of the small-buffer phase.
    std::deque<std::size_t> full_then_no_room(64, all);
    full_then_no_room.push_back(0);
    // The large buffer is cut to what is left of the body, as L / 2 shows, and is not taken at all
    // when the rest fits the small one.
    const std::vector<Case> cases = {
        {"a client that keeps up", 32 * MiB, {}, {}, false, runs({{G / B, B}, {6, L}}), {L}, {}},
        {"a tail shorter than the large buffer", G + L / 2, {}, {}, false, runs({{G / B, B}, {1, L / 2}}), {L / 2}, {}},
        {"a tail no longer than the small buffer", G + B, {}, {}, false, runs({{G / B + 1, B}}), {}, {}},
        {"a short wait for room",
         G + B * 64 + 2 * L,
         full_then_no_room,
         {},
         false,
         runs({{G / B, B}, {2, L}, {1, 64 * B}}),
         {L},
         {keep_up_time}},
        // A longer one, which then lasts as long as it takes, starts the count again.
        {"a longer wait for room",
         G + B * 64 + 2 * L,
         full_then_no_room,
         {false},
         false,
         runs({{64 + G / B, B}, {2, L}}),
         {L},
         {keep_up_time, Wait{}}},
        {"no large buffer to be had", 32 * MiB, {}, {}, true, runs({{32 * MiB / B, B}}), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stand stand(numbered(c.file));
        stand.takes = c.takes;
        stand.rooms = c.rooms;
        stand.large_refused = c.large_refused;
        stand.copy(c.file);
        EXPECT_EQ(stand.read_asked, c.asked);
        EXPECT_EQ(stand.large_taken, c.large_taken);
        EXPECT_EQ(stand.large_given_back, c.large_taken.size()) << "a large buffer kept past the body";
        EXPECT_EQ(stand.waits, c.waits);
        // Even the longer wait keeps the small buffer and its bytes, so nothing has to be read
        // again.
        EXPECT_TRUE(stand.seeks.empty());
        EXPECT_TRUE(stand.received == stand.file);
    }
}

TEST(CopyBody, PartialSendsGoOnFromTheFirstByteNotTaken)
{
    Stand small(numbered(10));
    // Of 10 bytes the first send takes 3, the second is offered 7 and takes none, and after the
    // wait the same 7 are offered again. 4 of them go, then the last 3.
    small.takes = {3, 0, 4};
    small.copy(10);
    EXPECT_EQ(small.sent_sizes, (std::vector<std::size_t>{10, 7, 7, 3}));
    EXPECT_EQ(small.waits, (std::vector<Wait>{keep_up_time}));
    EXPECT_EQ(small.received, small.file);

    // With the large buffer: odd amounts taken, and a wait that finds room in time keeps it.
    Stand large(numbered(G + 3 * L));
    // One full send for each small read, so that the odd amounts below meet the large buffer from
    // its first send on.
    large.takes.assign(G / B, all);
    for (std::size_t i = 0; i < 40; ++i) large.takes.push_back(i % 5 == 4 ? 0 : 77'777 + i);
    large.copy(large.file.size());
    EXPECT_EQ(large.read_asked, runs({{G / B, B}, {3, L}}));
    EXPECT_EQ(large.large_taken, (std::vector<std::size_t>{L}));
    // Every fifth of the 40 entries is 0, which makes 8 waits. They are bounded by stall_time, not
    // by the keep_up_time used with the small buffer.
    EXPECT_EQ(large.waits, std::vector<Wait>(8, Wait{stall_time}));
    EXPECT_TRUE(large.seeks.empty());
    EXPECT_TRUE(large.received == large.file);
}

TEST(CopyBody, AStallGivesTheLargeBufferBackAndReadsWhatItHeldAgain)
{
    struct Case {
        const char* name;
        std::size_t sent_of_the_first_large_read;
    };
    for (const Case& c : {Case{"part of it sent", MiB + 5}, Case{"none of it sent", 0}}) {
        SCOPED_TRACE(c.name);
        Stand stand(numbered(24 * MiB));
        stand.takes.assign(G / B, all);
        stand.takes.push_back(c.sent_of_the_first_large_read);
        // With a nonzero first take the stall needs a second send that finds no room; in the other
        // case the first send has already taken 0.
        if (c.sent_of_the_first_large_read != 0) stand.takes.push_back(0);
        stand.rooms = {false};
        std::size_t given_back_at_the_seek = 0;
        // Notes the count at the moment of the seek, since the final count could not tell whether
        // the buffer went back before or after it.
        stand.on_seek = [&] { given_back_at_the_seek = stand.large_given_back; };
        stand.copy(stand.file.size());

        const std::size_t first_unsent = G + c.sent_of_the_first_large_read;
        EXPECT_EQ(stand.waits, (std::vector<Wait>{Wait{stall_time}}));
        EXPECT_EQ(given_back_at_the_seek, 1u) << "the buffer is held through the stall";
        EXPECT_EQ(stand.seeks, (std::vector<std::uint64_t>{first_unsent}));
        // The re-read starts small, at the first unsent byte; the buffer grows again later.
        const std::size_t after = G / B + 1;
        // Skips the G / B small reads and the one large read before the stall, and makes sure the
        // range compared next lies inside the log.
        ASSERT_GT(stand.read_asked.size(), after + G / B);
        EXPECT_EQ(std::vector(stand.read_asked.begin() + after, stand.read_asked.begin() + after + G / B),
                  runs({{G / B, B}}));
        EXPECT_EQ(stand.large_taken.size(), 2u);
        EXPECT_EQ(stand.large_given_back, 2u);
        EXPECT_EQ(stand.received.size(), stand.file.size());
        EXPECT_TRUE(stand.received == stand.file) << "the bytes around the stall are not the file's";
    }
}

// A stall on the large buffer leaves MiB of it sent, and the file is then cut either at the seek
// or after the re-read. Bytes already sent cannot be taken back, so a cut to G still leaves a body
// of G + MiB.
TEST(CopyBody, AFileCutAroundTheReReadEndsTheBodyWhereTheFileThenEnded)
{
    const std::size_t first_unsent = G + MiB;
    struct Case {
        const char* name;
        bool before_the_re_read;
        std::size_t cut_to, body;
    };
    const std::vector<Case> cases = {
        {"before, past the first unsent byte", true, first_unsent + 100, first_unsent + 100},
        {"before, at the first unsent byte", true, first_unsent, first_unsent},
        {"before, behind what was sent", true, G, first_unsent},
        // The re-read has copied its 64 KiB out of the file: they go out as they were read.
        {"after, inside what it read", false, first_unsent + 10, first_unsent + B},
        {"after, behind what was sent", false, G, first_unsent + B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::byte> original = numbered(24 * MiB);
        Stand stand(original);
        stand.takes.assign(G / B, all);
        stand.takes.push_back(MiB);
        stand.takes.push_back(0);
        stand.rooms = {false};
        if (c.before_the_re_read) stand.on_seek = [&] { stand.file.resize(c.cut_to); };
        else
            stand.on_read = [&] {
                // By then G / B small reads, one large read and the re-read are logged, so the cut
                // comes at the start of the read after the re-read, whose B bytes are already out.
                if (!stand.seeks.empty() && stand.read_asked.size() == G / B + 2) stand.file.resize(c.cut_to);
            };
        stand.copy(original.size());
        EXPECT_EQ(stand.seeks, (std::vector<std::uint64_t>{first_unsent}));
        EXPECT_EQ(stand.received.size(), c.body);
        EXPECT_TRUE(stand.received == slice(original, 0, std::min(c.body, original.size())))
            << "the body is not a prefix of what the file held";
    }
}

} // namespace
