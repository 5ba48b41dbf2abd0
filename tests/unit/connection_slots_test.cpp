// The places of held connections, over real loopback sockets whose workers wait in a receive as
// the server's do for a request head: admission within the bound, the cut of the connection that
// has waited longest for its head, and the wait when every held connection is past its head.

#include "http/connection_slots.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <future>
#include <optional>
#include <thread>

#include "loopback_pair.hpp"
#include "platform/socket.hpp"

namespace {

using namespace std::chrono_literals;
using ombrix::Result;
using ombrix::http::ConnectionSlots;
using ombrix::http::Slot;
using ombrix::platform::Socket;
using ombrix::test::LoopbackPair;
using ombrix::test::LoopbackPairs;

// For what must happen: a fault fails the test after this instead of hanging it.
constexpr auto long_enough = 10s;
// For what must not happen, looked at once.
constexpr auto a_while = 200ms;

// How a worker's wait ended: what its receive gave (a byte count, 0 for the end of the stream,
// nothing for a failure) and what marking its head then said.
struct Ending {
    std::optional<std::size_t> received;
    bool head_read;
};

// Admits `socket` on a thread of its own, so that a wait can be seen.
std::future<Result<Slot>> admit_later(ConnectionSlots& slots, const Socket& socket)
{
    return std::async(std::launch::async, [&slots, &socket] { return slots.admit(socket); });
}

// One held connection with its worker, which waits in a receive, then marks its head read and
// leaves its slot. `past_head`: the head was marked read before the wait, as for a connection
// whose answer is on its way.
class Worker {
public:
    Worker(ConnectionSlots& slots, bool past_head)
    {
        if (!pair_.accepted.is_open()) {
            ADD_FAILURE() << "no loopback connection";
            return;
        }
        auto admitted = admit_later(slots, pair_.accepted);
        if (admitted.wait_for(long_enough) != std::future_status::ready) {
            ADD_FAILURE() << "a connection within the bound was not admitted at once";
            pair_.peer.close();
            return; // the future's end waits for the admission
        }
        auto slot = admitted.get();
        if (!slot) {
            ADD_FAILURE() << slot.error().message();
            return;
        }
        slot_ = std::move(*slot);
        if (past_head) {
            EXPECT_TRUE(slot_.head_read());
        }
        thread_ = std::thread([this] {
            std::array<std::byte, 16> buffer{};
            auto got = ombrix::platform::receive_some(pair_.accepted, buffer);
            Ending ending{got ? std::optional(*got) : std::nullopt, slot_.head_read()};
            slot_.leave();
            ended_.set_value(ending);
        });
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker()
    {
        pair_.peer.close(); // ends a wait that is still on
        if (thread_.joinable()) thread_.join();
    }

    // Whether the worker's wait has ended by `time`.
    bool ended_within(std::chrono::milliseconds time) { return ending_.wait_for(time) == std::future_status::ready; }
    Ending ending() { return ending_.get(); }

    // The peer sends a byte: a connection that was not cut receives it and ends.
    Ending finish()
    {
        const std::array<std::byte, 1> byte{std::byte{'x'}};
        EXPECT_TRUE(ombrix::platform::send_some(pair_.peer, byte).has_value());
        EXPECT_TRUE(ended_within(long_enough)) << "the worker's receive never ended";
        return ending();
    }

    // What the peer receives next: 0, the end of the stream, once the connection is cut.
    std::optional<std::size_t> peer_receives()
    {
        std::array<std::byte, 16> buffer{};
        auto got = ombrix::platform::receive_some(pair_.peer, buffer);
        return got ? std::optional(*got) : std::nullopt;
    }

private:
    LoopbackPair pair_ = LoopbackPairs().next();
    Slot slot_;
    std::promise<Ending> ended_;
    std::future<Ending> ending_ = ended_.get_future();
    std::thread thread_;
};

void expect_served_uncut(Worker& worker)
{
    Ending ending = worker.finish();
    EXPECT_EQ(ending.received, std::optional<std::size_t>(1));
    EXPECT_TRUE(ending.head_read);
}

TEST(ConnectionSlots, WithinTheBoundEveryConnectionIsAdmittedAtOnceAndNoneIsCut)
{
    ConnectionSlots slots(3);
    std::deque<Worker> workers;
    for (bool past_head : {false, true, false}) workers.emplace_back(slots, past_head);
    EXPECT_EQ(slots.held(), 3u);
    for (Worker& worker : workers) EXPECT_FALSE(worker.ended_within(0ms));
    for (Worker& worker : workers) expect_served_uncut(worker);
    EXPECT_EQ(slots.held(), 0u);
}

TEST(ConnectionSlots, AtTheBoundTheOldestConnectionStillReadingItsHeadIsCut)
{
    // The workers go first, ending their waits, so that a failed case still ends.
    ConnectionSlots slots(3);
    LoopbackPair newcomer = LoopbackPairs().next();
    std::future<Result<Slot>> admitted;
    std::deque<Worker> workers;
    for (bool past_head : {true, false, false}) workers.emplace_back(slots, past_head);
    Worker& answered = workers[0];
    Worker& oldest_reading = workers[1];
    Worker& newer_reading = workers[2];

    admitted = admit_later(slots, newcomer.accepted);
    // The receive that was already waiting wakes: with the end of the stream, or a failure where
    // the system cancels it, and the head it was reading counts as cut.
    ASSERT_TRUE(oldest_reading.ended_within(long_enough)) << "the receive waiting on the cut connection never woke";
    Ending cut = oldest_reading.ending();
    EXPECT_NE(cut.received.value_or(0), 1u);
    EXPECT_FALSE(cut.head_read);
    EXPECT_EQ(oldest_reading.peer_receives(), std::optional<std::size_t>(0));

    ASSERT_EQ(admitted.wait_for(long_enough), std::future_status::ready) << "the cut freed no place";
    auto slot = admitted.get();
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slots.held(), 3u);
    // Only that one: the answered connection and the newer one go on.
    EXPECT_FALSE(answered.ended_within(a_while));
    EXPECT_FALSE(newer_reading.ended_within(0ms));
    expect_served_uncut(answered);
    expect_served_uncut(newer_reading);
    EXPECT_TRUE(slot->head_read());
}

TEST(ConnectionSlots, ConnectionsPastTheirHeadsAreNeverCutAndANewcomerWaitsForOneToEnd)
{
    ConnectionSlots slots(2);
    LoopbackPair newcomer = LoopbackPairs().next();
    std::future<Result<Slot>> admitted;
    std::deque<Worker> workers;
    for (bool past_head : {true, true}) workers.emplace_back(slots, past_head);

    admitted = admit_later(slots, newcomer.accepted);
    EXPECT_EQ(admitted.wait_for(a_while), std::future_status::timeout) << "admitted beyond the bound";
    EXPECT_FALSE(workers[0].ended_within(0ms));
    EXPECT_FALSE(workers[1].ended_within(0ms));

    expect_served_uncut(workers[1]); // its end frees the place
    ASSERT_EQ(admitted.wait_for(long_enough), std::future_status::ready) << "a place was freed but not given";
    auto slot = admitted.get();
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slots.held(), 2u);
    expect_served_uncut(workers[0]);
    EXPECT_TRUE(slot->head_read());
}

TEST(ConnectionSlots, AnEmptySlotIsNeverCut)
{
    Slot slot;
    EXPECT_TRUE(slot.head_read());
    slot.leave();
    EXPECT_TRUE(slot.head_read());
}

} // namespace
