// The closer over real loopback sockets: every socket handed to it is closed by its peer's end,
// its allowance or its deadline, however many come at once and whatever their peers send.

#include "http/connection/closer.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/connection/connection.hpp"
#include "http/connection/connection_end.hpp"
#include "loopback_pair.hpp"
#include "platform/socket.hpp"

namespace {

using namespace std::chrono_literals;
using ombrix::http::Closer;
using ombrix::platform::Socket;
using ombrix::test::LoopbackPair;
using ombrix::test::LoopbackPairs;
using ombrix::test::read_to_end;
using ombrix::test::send_all;
using Clock = std::chrono::steady_clock;

int fd_of(const Socket& socket) { return static_cast<int>(socket.native()); }

// The server's end of these tests sends nothing, so anything a peer can read is the end of the
// stream or a reset: the close of the server's socket (not shut down before, so that the end
// marks the close itself). Waits for it until `until`; true when it came.
bool ended_by(const Socket& peer, Clock::time_point until)
{
    pollfd watched{fd_of(peer), POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (::poll(&watched, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0))) > 0) {
            char byte;
            return ::recv(fd_of(peer), &byte, 1, MSG_DONTWAIT) <= 0;
        }
        if (Clock::now() >= until) return false;
    }
}

// A closer of its own, run on a thread of the test's until the test ends.
class CloserTest : public testing::Test {
protected:
    void SetUp() override
    {
        ombrix::platform::raise_connection_limit();
        auto opened = Closer::open();
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        closer_ = std::move(*opened);
        runner_ = std::thread([this] { closer_->run(); });
    }

    void TearDown() override
    {
        if (!closer_) return;
        closer_->stop();
        runner_.join();
    }

    std::unique_ptr<Closer> closer_;
    std::thread runner_;
};

TEST_F(CloserTest, AFloodOfSocketsWithBytesWaitingIsClosedByTheDeadline)
{
    constexpr std::size_t count = 1500;
    constexpr int threads = 8;
    constexpr auto deadline = 300ms;
    const std::string waiting(16 << 10, 'w');
    LoopbackPairs maker(4096);
    std::vector<LoopbackPair> pairs;
    pairs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        pairs.push_back(maker.next());
        ASSERT_TRUE(pairs.back().is_open()) << "pair " << i << " (the descriptor limit?)";
        ASSERT_TRUE(send_all(pairs.back().peer, waiting));
    }

    // All at once from eight workers, each peer's 16 KiB already there.
    std::latch start(threads + 1);
    std::atomic<std::size_t> refused{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (std::size_t i = static_cast<std::size_t>(t); i < count; i += threads)
                if (!closer_->take(pairs[i].accepted, deadline, 1 << 20)) ++refused;
        });
    }
    const auto handed = Clock::now();
    start.arrive_and_wait();
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(refused, 0u);

    const auto until = handed + deadline + 2s;
    std::size_t open = 0;
    for (const LoopbackPair& pair : pairs) open += !ended_by(pair.peer, until);
    EXPECT_EQ(open, 0u) << "of " << count << " sockets still open 2 s past their deadline";
}

TEST(CloserHold, WhenFullTheSocketNearestItsDeadlineIsClosedToTakeInAnother)
{
    auto opened = Closer::open(3);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    Closer& closer = **opened;
    LoopbackPairs maker;
    std::vector<LoopbackPair> pairs;
    const std::chrono::milliseconds deadlines[] = {20s, 10s, 30s, 40s, 50s};
    for (const auto deadline : deadlines) {
        pairs.push_back(maker.next());
        ASSERT_TRUE(pairs.back().is_open());
        ASSERT_TRUE(closer.take(pairs.back().accepted, deadline, 1 << 20));
    }
    closer.pass(); // five taken in by one that holds three: the two nearest their deadlines go
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const bool closed = i == 0 || i == 1;
        EXPECT_EQ(ended_by(pairs[i].peer, Clock::now() + (closed ? 2s : 50ms)), closed) << "deadline " << i;
    }
}

TEST_F(CloserTest, APeerThatEndsItsSideIsClosedLongBeforeTheDeadline)
{
    LoopbackPairs maker;
    LoopbackPair pair = maker.next();
    ASSERT_TRUE(pair.is_open());
    ASSERT_TRUE(send_all(pair.peer, "a late request body"));
    ASSERT_TRUE(closer_->take(pair.accepted, 30s, 1 << 20));
    EXPECT_FALSE(ended_by(pair.peer, Clock::now() + 50ms)) << "closed before its peer's end";
    ::shutdown(fd_of(pair.peer), SHUT_WR);
    EXPECT_TRUE(ended_by(pair.peer, Clock::now() + 2s)) << "still open 2 s after its peer's end";
}

TEST_F(CloserTest, APeerThatKeepsSendingIsCutOffAtItsAllowance)
{
    // One pass's read and several passes' worth: the allowance holds across passes.
    for (const std::size_t allowance : {std::size_t{4} << 10, std::size_t{1} << 20}) {
        SCOPED_TRACE(allowance);
        LoopbackPairs maker;
        LoopbackPair pair = maker.next();
        ASSERT_TRUE(pair.is_open());
        std::atomic<std::size_t> sent{0};
        std::thread sender([&] {
            const std::string chunk(16 << 10, 's');
            while (send_all(pair.peer, chunk)) sent += chunk.size();
        });
        const auto handed = Clock::now();
        ASSERT_TRUE(closer_->take(pair.accepted, 30s, allowance));
        sender.join(); // its sends fail once the closer has closed the socket
        EXPECT_LT(Clock::now() - handed, 5s) << "cut off only at the deadline";
        EXPECT_GE(sent, allowance) << "cut off before its allowance";
    }
}

TEST_F(CloserTest, EndConnectionHandsAnAnsweredConnectionOverAndReturnsAtOnce)
{
    LoopbackPairs maker;
    LoopbackPair pair = maker.next();
    ASSERT_TRUE(pair.is_open());
    // A body the server never reads: a close at once would reset the connection.
    ASSERT_TRUE(send_all(pair.peer, std::string(64 << 10, 'b')));
    ombrix::http::Connection connection(std::move(pair.accepted));
    const std::string answer(8 << 20, 'a');
    ombrix::test::ReadToEnd read;
    std::thread reader([&] { read = read_to_end(pair.peer, 10s); });
    EXPECT_TRUE(connection.send(answer));
    const auto started = Clock::now();
    ombrix::http::end_connection(connection, closer_.get());
    EXPECT_LT(Clock::now() - started, 500ms) << "the worker waited for its peer";

    // The whole answer and the end of the stream: the sending side shut down, the socket drained.
    reader.join();
    EXPECT_TRUE(read.ended) << read.failure.message();
    EXPECT_EQ(read.bytes.size(), answer.size());
    // What the peer sends after is read by the closer too, not met by a reset.
    ASSERT_TRUE(send_all(pair.peer, "a late request body"));
    std::this_thread::sleep_for(100ms);
    char byte;
    EXPECT_EQ(::recv(fd_of(pair.peer), &byte, 1, MSG_DONTWAIT), 0) << "reset: " << std::strerror(errno);
}

} // namespace
