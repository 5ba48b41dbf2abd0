// The end of a connection: a socket and its slot end in one order, the slot left first; and,
// without a closer, as every worker on Windows and macOS ends it, what was answered is drained
// until the peer's end, what was not is closed at once.

#include "http/connection/connection_end.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/connection/connection.hpp"
#include "http/limits.hpp"
#include "loopback_pair.hpp"

namespace {

using namespace std::chrono_literals;
using ombrix::http::Connection;
using ombrix::http::end_connection;
using ombrix::test::LoopbackPair;
using ombrix::test::LoopbackPairs;
using ombrix::test::read_to_end;
using ombrix::test::send_all;
using Clock = std::chrono::steady_clock;

// What the stand-ins below did, in order: "leave a" when a slot is left, "close a" when a socket
// is closed.
using Events = std::vector<std::string>;

// A stand-in for a slot or a socket named `name` that notes its end (`what`) in `events`, once,
// as either does: on the call, at its destruction, or when moved over.
template <const char* what>
class Noted {
public:
    Noted() noexcept = default;
    Noted(Events& events, std::string name) : events_(&events), name_(std::move(name)) {}
    Noted(Noted&& other) noexcept : events_(std::exchange(other.events_, nullptr)), name_(std::move(other.name_)) {}
    Noted& operator=(Noted&& other) noexcept
    {
        end();
        events_ = std::exchange(other.events_, nullptr);
        name_ = std::move(other.name_);
        return *this;
    }
    ~Noted() { end(); }
    void end() noexcept
    {
        if (events_ != nullptr) std::exchange(events_, nullptr)->push_back(std::string(what) + " " + name_);
    }

private:
    Events* events_ = nullptr;
    std::string name_;
};

constexpr char leave_word[] = "leave";
constexpr char close_word[] = "close";
struct SlotStandIn : Noted<leave_word> {
    using Noted::Noted;
    void leave() noexcept { end(); }
};
struct Handle : Noted<close_word> {
    using Noted::Noted;
    void close() noexcept { end(); }
};
using Held = ombrix::http::BasicHeldSocket<SlotStandIn, Handle>;

// A cut shuts a listed socket down by its handle, which a closed socket gives to the next one made:
// on every way a socket and its slot end, the slot is left first.
TEST(ConnectionEnd, ThePlaceIsLeftBeforeTheSocketClosesOnEveryEnd)
{
    struct Case {
        const char* name;
        void (*end)(Events&);
        Events expected;
    };
    const Case cases[] = {
        {"close",
         [](Events& events) { Held(Handle(events, "a"), SlotStandIn(events, "a")).close(); },
         {"leave a", "close a"}},
        {"destroyed",
         [](Events& events) { Held held(Handle(events, "a"), SlotStandIn(events, "a")); },
         {"leave a", "close a"}},
        {"handed over, then closed by its new owner",
         [](Events& events) {
             Held held(Handle(events, "a"), SlotStandIn(events, "a"));
             Handle handed = held.hand_over();
             events.push_back("handed");
         },
         {"leave a", "handed", "close a"}},
        {"moved over",
         [](Events& events) {
             Held held(Handle(events, "a"), SlotStandIn(events, "a"));
             held = Held(Handle(events, "b"), SlotStandIn(events, "b"));
             events.push_back("moved");
         },
         {"leave a", "close a", "moved", "leave b", "close b"}},
        {"moved away, then destroyed",
         [](Events& events) {
             Held moved;
             {
                 Held held(Handle(events, "a"), SlotStandIn(events, "a"));
                 moved = std::move(held);
             }
             events.push_back("moved");
         },
         {"moved", "leave a", "close a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Events events;
        c.end(events);
        EXPECT_EQ(events, c.expected);
    }
}

TEST(ConnectionEnd, NothingSentClosesAtOnce)
{
    LoopbackPairs maker;
    LoopbackPair pair = maker.next();
    ASSERT_TRUE(pair.is_open());
    Connection connection(std::move(pair.accepted));
    const auto started = Clock::now();
    end_connection(connection, nullptr); // the peer never closes: a drain would last drain_time
    EXPECT_LT(Clock::now() - started, ombrix::http::drain_time / 2);
    const auto read = read_to_end(pair.peer, 2s);
    EXPECT_TRUE(read.ended || (read.failure && read.failure != std::errc::timed_out)) << read.failure.message();
    EXPECT_EQ(read.bytes, "");
}

TEST(ConnectionEnd, AnAnswerIsDrainedUntilThePeersEnd)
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
    end_connection(connection, nullptr);
    const auto took = Clock::now() - started;
    peer.join();
    EXPECT_TRUE(read.ended) << read.failure.message();
    EXPECT_EQ(read.bytes.size(), answer.size());
    EXPECT_LT(took, ombrix::http::drain_time) << "the peer's end did not end the drain";
}

} // namespace
