// A connection over a real loopback socket: the line reader the server runs, with receives that
// end where the peer's writes and the 8192-byte buffer end, not where a table says; and the
// connection's sends.

#include "http/connection/connection.hpp"
#include "http/limits.hpp"
#include "http/request/line_reader.hpp"

#include <gtest/gtest.h>

// Test fixture only: the server itself reaches sockets through src/platform alone, which
// accepts connections but never makes one.
#ifdef _WIN32
#include "platform/win32/windows.hpp"
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "loopback_pair.hpp"
#include "platform/socket.hpp"

namespace {

using ombrix::http::Connection;
using ombrix::http::HttpError;
using ombrix::http::LineReader;
using ombrix::platform::Socket;
using ombrix::test::LoopbackPair;
using ombrix::test::LoopbackPairs;
using ombrix::test::send_all;

constexpr std::size_t buffer_bytes = ombrix::http::receive_buffer_bytes;

// Every line until the end of the stream, or up to and including the first failure.
struct Read {
    std::vector<std::string> lines;
    std::error_code failure;
};

Read read_all_lines(LineReader& reader)
{
    Read read;
    for (;;) {
        std::string line;
        auto length = reader.next_line(line);
        if (!length) {
            read.failure = length.error();
            return read;
        }
        if (*length == 0) return read;
        read.lines.push_back(line);
    }
}

// The peer writes `data` in one go, from its own thread so that a large write cannot block
// the reader, and closes.
Read lines_of(const std::string& data, std::size_t budget)
{
    LoopbackPair pair = LoopbackPairs().next();
    EXPECT_TRUE(pair.peer.is_open() && pair.accepted.is_open());
    Connection connection(std::move(pair.accepted));
    LineReader reader(connection, budget);
    std::thread writer([&pair, &data] {
        EXPECT_TRUE(send_all(pair.peer, data));
        pair.peer.close();
    });
    Read read = read_all_lines(reader);
    writer.join();
    return read;
}

std::string line_of(std::size_t length) { return std::string(length - 2, 'h') + "\r\n"; }

TEST(LineReaderOverASocket, LinesAcrossTheBufferBoundary)
{
    using Lines = std::vector<std::string>;
    const std::vector<Lines> cases = {
        // A line that fills the buffer exactly, then one in the next receive.
        {line_of(buffer_bytes), "Range: bytes=0-1\r\n", "\r\n"},
        // The line feed is the first byte of the second buffer, or its carriage return is.
        {line_of(buffer_bytes + 1), "\r\n"},
        {line_of(buffer_bytes + 2), "x\n"},
        // A line that starts in one buffer and ends two buffers later.
        {"GET / HTTP/1.1\r\n", line_of(2 * buffer_bytes + 5), "\r\n"},
        // The first line ends one byte before the boundary.
        {line_of(buffer_bytes - 1), "a\n", "\r\n"},
    };
    for (const auto& lines : cases) {
        std::string data;
        for (const auto& line : lines) data += line;
        SCOPED_TRACE(testing::PrintToString(std::vector<std::size_t>{lines.front().size(), data.size()}));
        const Read read = lines_of(data, 1 << 20);
        EXPECT_FALSE(read.failure) << read.failure.message();
        EXPECT_EQ(read.lines, lines);
    }
}

TEST(LineReaderOverASocket, ACharacterSplitAcrossTwoReceivesIsHandedOutWhole)
{
    // "é" (C3 A9) and "€" (E2 82 AC) are cut after their first byte: the reader is already
    // waiting in a receive when the rest arrives.
    for (const std::string& character : {std::string("\xC3\xA9"), std::string("\xE2\x82\xAC")}) {
        SCOPED_TRACE(testing::PrintToString(character));
        LoopbackPair pair = LoopbackPairs().next();
        ASSERT_TRUE(pair.peer.is_open() && pair.accepted.is_open());
        Connection connection(std::move(pair.accepted));
        LineReader reader(connection, 1 << 20);
        std::thread writer([&pair, &character] {
            EXPECT_TRUE(send_all(pair.peer, "GET /caf" + character.substr(0, 1)));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_TRUE(send_all(pair.peer, character.substr(1) + " HTTP/1.1\r\n\r\n"));
            pair.peer.close();
        });
        const Read read = read_all_lines(reader);
        writer.join();
        EXPECT_FALSE(read.failure);
        EXPECT_EQ(read.lines, (std::vector<std::string>{"GET /caf" + character + " HTTP/1.1\r\n", "\r\n"}));
    }
}

TEST(LineReaderOverASocket, TheBudgetExactlyFullAndOneByteOver)
{
    // Three lines of 5000 bytes, so the budget runs out across a buffer boundary.
    const std::vector<std::string> lines = {line_of(5000), line_of(5000), line_of(5000)};
    const std::string data = lines[0] + lines[1] + lines[2];

    const Read full = lines_of(data, data.size());
    EXPECT_FALSE(full.failure) << full.failure.message();
    EXPECT_EQ(full.lines, lines);

    const Read over = lines_of(data, data.size() - 1);
    EXPECT_EQ(over.failure, make_error_code(HttpError::request_head_too_large));
    EXPECT_EQ(over.lines, (std::vector<std::string>{lines[0], lines[1]}));
}

// Everything that arrives on `socket` until the end of the stream or a failure.
std::string receive_all(const Socket& socket)
{
    std::string got;
    std::vector<std::byte> buffer(65536);
    for (;;) {
        auto received = ombrix::platform::receive_some(socket, buffer);
        if (!received || *received == 0) return got;
        got.append(reinterpret_cast<const char*>(buffer.data()), *received);
    }
}

// Closes `socket` so that the other end is reset rather than shut down in order.
void reset(Socket& socket)
{
    linger abort{};
    abort.l_onoff = 1;
    abort.l_linger = 0;
#ifdef _WIN32
    ::setsockopt(static_cast<SOCKET>(socket.native()), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                 sizeof abort);
#else
    ::setsockopt(static_cast<int>(socket.native()), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
#endif
    socket.close();
}

TEST(ConnectionSends, EveryByteInOrder)
{
    LoopbackPair pair = LoopbackPairs().next();
    ASSERT_TRUE(pair.peer.is_open() && pair.accepted.is_open());
    // Larger than the socket buffers, so that the sends block until the peer reads.
    const std::string body(3 << 20, 'b');
    std::string got;
    std::thread reader([&] {
        got = receive_all(pair.peer);
        pair.peer.close(); // so that the connection's end need not wait out its bound
    });
    {
        Connection connection(std::move(pair.accepted));
        EXPECT_TRUE(connection.send("head\r\n"));
        EXPECT_TRUE(connection.send(std::as_bytes(std::span(body))));
        EXPECT_TRUE(connection.send(""));
        EXPECT_FALSE(connection.send_failure());
    }
    reader.join();
    EXPECT_EQ(got.size(), 6 + body.size());
    EXPECT_TRUE(got == "head\r\n" + body);
}

TEST(ConnectionSends, StopAtTheFirstFailureAndKeepIt)
{
    LoopbackPair pair = LoopbackPairs().next();
    ASSERT_TRUE(pair.peer.is_open() && pair.accepted.is_open());
    Connection connection(std::move(pair.accepted));
    reset(pair.peer);
    const std::string chunk(65536, 'c');
    int sends = 0;
    while (sends < 1000 && connection.send(chunk)) {
        ++sends;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_LT(sends, 1000) << "sends to a reset peer never failed";
    const std::error_code first = connection.send_failure();
    EXPECT_TRUE(first);
    // Later sends are not made: they fail at once, with the first failure kept.
    EXPECT_FALSE(connection.send(chunk));
    EXPECT_FALSE(connection.send("x"));
    EXPECT_EQ(connection.send_failure(), first);
}

TEST(ConnectionSends, SendNowNeverWaitsAndWaitForRoomSaysWhenThereIsSome)
{
    LoopbackPair pair = LoopbackPairs().next();
    ASSERT_TRUE(pair.peer.is_open() && pair.accepted.is_open());
    Connection connection(std::move(pair.accepted));
    const std::string chunk(1 << 20, 's');
    std::size_t sent = 0;
    bool full = false;
    // The peer reads nothing: the socket's buffers fill, and a send takes nothing, at once.
    for (int i = 0; i < 1000 && !full; ++i) {
        auto now = connection.send_now(std::as_bytes(std::span(chunk)));
        ASSERT_TRUE(now.has_value()) << now.error().message();
        full = *now == 0;
        sent += *now;
    }
    ASSERT_TRUE(full) << "sends never found the buffers full";
    auto room = connection.wait_for_room(std::chrono::milliseconds(20));
    ASSERT_TRUE(room.has_value());
    EXPECT_FALSE(*room) << "room while the peer reads nothing";

    // Once the peer reads, there is room again.
    std::vector<std::byte> buffer(1 << 20);
    std::size_t received = 0;
    bool roomy = false;
    while (received < sent && !roomy) {
        auto got = ombrix::platform::receive_some(pair.peer, buffer);
        ASSERT_TRUE(got.has_value() && *got > 0);
        received += *got;
        room = connection.wait_for_room(std::chrono::milliseconds(0));
        ASSERT_TRUE(room.has_value());
        roomy = *room;
    }
    EXPECT_TRUE(roomy) << "no room after the peer read all " << sent << " bytes";
    room = connection.wait_for_room(std::nullopt);
    EXPECT_TRUE(room.has_value() && *room);

    // A failure of a send that never waits is the connection's failure, and ends its sends.
    reset(pair.peer);
    std::error_code failure;
    for (int i = 0; i < 1000 && !failure; ++i) {
        auto now = connection.send_now(std::as_bytes(std::span(chunk)));
        if (!now) failure = now.error();
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(failure) << "sends to a reset peer never failed";
    EXPECT_EQ(connection.send_failure(), failure);
    EXPECT_FALSE(connection.send_now(std::as_bytes(std::span(chunk))).has_value());
    EXPECT_FALSE(connection.send("x"));
}

} // namespace
