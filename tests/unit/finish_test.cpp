// The end of a connection without a closer, as every worker on Windows ends it: what was
// answered is drained until the peer's end, what was not is closed at once.

#include "http/finish.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "http/connection.hpp"
#include "http/limits.hpp"
#include "loopback_pair.hpp"

namespace {

using namespace std::chrono_literals;
using ombrix::http::Connection;
using ombrix::http::finish;
using ombrix::test::LoopbackPair;
using ombrix::test::LoopbackPairs;
using ombrix::test::read_to_end;
using ombrix::test::send_all;
using Clock = std::chrono::steady_clock;

TEST(Finish, NothingSentClosesAtOnce)
{
    LoopbackPairs maker;
    LoopbackPair pair = maker.next();
    ASSERT_TRUE(pair.is_open());
    Connection connection(std::move(pair.accepted));
    const auto started = Clock::now();
    finish(connection, nullptr); // the peer never closes: a drain would last drain_time
    EXPECT_LT(Clock::now() - started, ombrix::http::drain_time / 2);
    const auto read = read_to_end(pair.peer, 2s);
    EXPECT_TRUE(read.ended || (read.failure && read.failure != std::errc::timed_out)) << read.failure.message();
    EXPECT_EQ(read.bytes, "");
}

TEST(Finish, AnAnswerIsDrainedUntilThePeersEnd)
{
    LoopbackPairs maker;
    LoopbackPair pair = maker.next();
    ASSERT_TRUE(pair.is_open());
    // A body the server never reads: a close at once would reset the connection, and the tail
    // of the answer still in the server's buffers with it.
    ASSERT_TRUE(send_all(pair.peer, std::string(64 << 10, 'b')));
    Connection connection(std::move(pair.accepted));
    const std::string answer(8 << 20, 'a');

    ombrix::test::ReadToEnd read;
    std::thread peer([&] {
        read = read_to_end(pair.peer, 10s);
        pair.peer.close(); // the peer's end, which ends the drain
    });
    EXPECT_TRUE(connection.send(answer));
    const auto started = Clock::now();
    finish(connection, nullptr);
    const auto took = Clock::now() - started;
    peer.join();
    EXPECT_TRUE(read.ended) << read.failure.message();
    EXPECT_EQ(read.bytes.size(), answer.size());
    EXPECT_LT(took, ombrix::http::drain_time) << "the peer's end did not end the drain";
}

} // namespace
