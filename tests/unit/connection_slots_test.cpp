// The slots of held connections, over real loopback sockets whose workers wait in a receive as
// the server's do: admission within the bound; at the bound, the cut of the oldest connection
// waiting for its head or draining, else of a body without progress for the stall time; and the
// wait while none qualifies.

#include "http/connection/connection_slots.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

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
// Where a case is not about the grace of a connection waiting for its head.
constexpr std::chrono::steady_clock::duration no_grace = 0ms;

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

// What a held connection's worker is doing when a newcomer comes.
enum class Role {
    busy,     // admitted, and not yet waiting for more of its head (or has bytes of it to read)
    awaiting, // waits for more of its head with nothing unread
    sending,  // its head is read, its answer on its way
    draining, // answered, reading what its peer still sends
};

// One held connection with its worker, which waits in a receive (a stand-in for any wait of its
// role), then marks its head read and leaves its slot.
class Worker {
public:
    Worker(ConnectionSlots& slots, Role role)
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
        if (role == Role::sending || role == Role::draining) {
            EXPECT_TRUE(slot_.begin_answer());
        }
        if (role == Role::draining) slot_.draining();
        if (role == Role::awaiting) slot_.awaiting_head(true);
        thread_ = std::thread([this, role] {
            std::array<std::byte, 16> buffer{};
            auto got = ombrix::platform::receive_some(pair_.accepted, buffer);
            if (role == Role::awaiting) slot_.awaiting_head(false);
            Ending ending{got ? std::optional(*got) : std::nullopt, slot_.begin_answer()};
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

    // Its answer makes progress (from the test's thread: the mark is the worker's only there).
    void sent_some() { slot_.sent_some(); }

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

void expect_cut(Worker& worker)
{
    // The receive that was already waiting wakes: with the end of the stream, or a failure where
    // the system cancels it, and the connection counts as cut.
    ASSERT_TRUE(worker.ended_within(long_enough)) << "the receive waiting on the cut connection never woke";
    Ending cut = worker.ending();
    EXPECT_NE(cut.received.value_or(0), 1u);
    EXPECT_FALSE(cut.head_read);
    EXPECT_EQ(worker.peer_receives(), std::optional<std::size_t>(0));
}

TEST(ConnectionSlots, WithinTheBoundEveryConnectionIsAdmittedAtOnceAndNoneIsCut)
{
    ConnectionSlots slots(4);
    std::deque<Worker> workers;
    for (Role role : {Role::awaiting, Role::sending, Role::busy, Role::draining}) workers.emplace_back(slots, role);
    EXPECT_EQ(slots.held(), 4u);
    for (Worker& worker : workers) EXPECT_FALSE(worker.ended_within(0ms));
    for (Worker& worker : workers) expect_served_uncut(worker);
    EXPECT_EQ(slots.held(), 0u);
}

TEST(ConnectionSlots, AtTheBoundTheOldestConnectionWaitingForItsHeadOrDrainingIsCut)
{
    struct Case {
        const char* name;
        std::vector<Role> held; // oldest first
        std::size_t cut;
    };
    const Case cases[] = {
        {"the oldest still waiting for its head", {Role::sending, Role::awaiting, Role::awaiting}, 1},
        {"one not yet waiting is passed over", {Role::busy, Role::busy, Role::awaiting}, 2},
        {"a drain, oldest", {Role::busy, Role::draining, Role::awaiting}, 1},
        {"a drain, newest", {Role::sending, Role::busy, Role::draining}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The workers go first, ending their waits, so that a failed case still ends.
        ConnectionSlots slots(c.held.size(), {.body_stall = long_enough, .head_grace = no_grace});
        LoopbackPair newcomer = LoopbackPairs().next();
        std::future<Result<Slot>> admitted;
        std::deque<Worker> workers;
        for (Role role : c.held) workers.emplace_back(slots, role);

        admitted = admit_later(slots, newcomer.accepted);
        expect_cut(workers[c.cut]);
        ASSERT_EQ(admitted.wait_for(long_enough), std::future_status::ready) << "the cut freed no slot";
        auto slot = admitted.get();
        ASSERT_TRUE(slot.has_value());
        EXPECT_EQ(slots.held(), c.held.size());
        // Only that one: the others go on.
        for (std::size_t i = 0; i < workers.size(); ++i)
            if (i != c.cut) {
                EXPECT_FALSE(workers[i].ended_within(i == 0 ? a_while : 0ms)) << i;
            }
        for (std::size_t i = 0; i < workers.size(); ++i)
            if (i != c.cut) expect_served_uncut(workers[i]);
        EXPECT_TRUE(slot->begin_answer());
    }
}

TEST(ConnectionSlots, WhileNoneQualifiesNoneIsCutAndANewcomerWaitsForAnEndOrAWait)
{
    // The one with its head still coming in starts waiting for more, or the answered one ends.
    for (bool ends : {false, true}) {
        SCOPED_TRACE(ends ? "an answer ends" : "a head waits for more");
        ConnectionSlots slots(2, {.body_stall = long_enough, .head_grace = no_grace});
        LoopbackPair newcomer = LoopbackPairs().next();
        std::future<Result<Slot>> admitted;
        std::deque<Worker> workers;
        workers.emplace_back(slots, Role::sending);
        // Admitted and busy here; it waits for more of its head on a thread of its own below.
        LoopbackPair reading = LoopbackPairs().next();
        auto reading_slot = slots.admit(reading.accepted);
        ASSERT_TRUE(reading_slot.has_value());

        admitted = admit_later(slots, newcomer.accepted);
        EXPECT_EQ(admitted.wait_for(a_while), std::future_status::timeout) << "admitted beyond the bound";
        EXPECT_FALSE(workers[0].ended_within(0ms));
        if (ends) {
            expect_served_uncut(workers[0]); // its end frees the slot
            ASSERT_EQ(admitted.wait_for(long_enough), std::future_status::ready) << "a slot was freed but not given";
            EXPECT_TRUE(reading_slot->begin_answer()) << "a connection with its head coming in was cut";
        } else {
            reading_slot->awaiting_head(true);
            std::array<std::byte, 1> byte{};
            EXPECT_EQ(ombrix::platform::receive_some(reading.peer, byte).value_or(1), 0u) << "not cut";
            reading_slot->awaiting_head(false);
            EXPECT_FALSE(reading_slot->begin_answer());
            reading_slot->leave(); // the cut one's end frees the slot
            ASSERT_EQ(admitted.wait_for(long_enough), std::future_status::ready) << "a head's wait freed no slot";
            expect_served_uncut(workers[0]);
        }
        auto slot = admitted.get();
        ASSERT_TRUE(slot.has_value());
        EXPECT_TRUE(slot->begin_answer());
    }
}

TEST(ConnectionSlots, ABodyWithoutProgressForTheStallTimeIsCutAndOneThatProgressesIsNot)
{
    // Wide enough that a busy machine's late wake-ups (the progress thread sleeps a sixth of it)
    // never look like a stall.
    constexpr auto stall = 1s;
    ConnectionSlots slots(2, {.body_stall = stall, .head_grace = no_grace});
    // Before the bodies start: the stall counts from the stalled one's last progress, its start.
    const auto started = std::chrono::steady_clock::now();
    std::deque<Worker> workers;
    for (int i = 0; i < 2; ++i) workers.emplace_back(slots, Role::sending);
    Worker& reading = workers[0]; // the older, and slow: a little progress now and then
    Worker& stalled = workers[1];
    std::atomic<bool> done{false};
    std::thread progress([&] {
        while (!done) {
            reading.sent_some();
            std::this_thread::sleep_for(stall / 6);
        }
    });

    LoopbackPair newcomer = LoopbackPairs().next();
    auto admitted = admit_later(slots, newcomer.accepted);
    expect_cut(stalled);
    EXPECT_GE(std::chrono::steady_clock::now() - started, stall) << "cut before the stall time";
    ASSERT_EQ(admitted.wait_for(long_enough), std::future_status::ready) << "the cut freed no slot";
    auto slot = admitted.get();
    ASSERT_TRUE(slot.has_value());
    ASSERT_TRUE(slot->begin_answer());
    slot->sent_some();

    // At the bound again: the newcomer's body makes progress too, and no one is cut however long.
    LoopbackPair second = LoopbackPairs().next();
    auto second_admitted = admit_later(slots, second.accepted);
    std::this_thread::sleep_for(stall / 2);
    slot->sent_some();
    EXPECT_EQ(second_admitted.wait_for(stall), std::future_status::timeout) << "a body with progress was cut";
    slot->sent_some();
    EXPECT_EQ(second_admitted.wait_for(stall * 2), std::future_status::timeout) << "a body with progress was cut";
    EXPECT_FALSE(reading.ended_within(0ms));
    done = true;
    progress.join();
    slot->leave();
    ASSERT_EQ(second_admitted.wait_for(long_enough), std::future_status::ready);
    expect_served_uncut(reading);
}

TEST(ConnectionSlots, ABodyThatStartsWhileANewcomerWaitsIsCutOnceStalled)
{
    constexpr auto stall = 300ms;
    ConnectionSlots slots(1, {.body_stall = stall, .head_grace = no_grace});
    LoopbackPair held = LoopbackPairs().next();
    auto held_slot = slots.admit(held.accepted);
    ASSERT_TRUE(held_slot.has_value());
    LoopbackPair newcomer = LoopbackPairs().next();
    auto admitted = admit_later(slots, newcomer.accepted);
    EXPECT_EQ(admitted.wait_for(a_while), std::future_status::timeout) << "a busy connection was cut";
    ASSERT_TRUE(held_slot->begin_answer()); // its answer starts, and then sends nothing
    std::array<std::byte, 1> byte{};
    EXPECT_EQ(ombrix::platform::receive_some_within(held.peer, byte, long_enough).value_or(1), 0u)
        << "the stalled body was not cut";
    held_slot->leave();
    ASSERT_EQ(admitted.wait_for(long_enough), std::future_status::ready) << "the cut freed no slot";
    EXPECT_TRUE(admitted.get().has_value());
}

TEST(ConnectionSlots, AConnectionWaitingForItsHeadIsCutOnlyOnceItsGraceIsOver)
{
    // Wide enough that a busy machine's late wake-up never reads as a cut before the grace.
    constexpr auto grace = 1s;
    ConnectionSlots slots(2, {.body_stall = long_enough, .head_grace = grace});
    const auto started = std::chrono::steady_clock::now();
    std::deque<Worker> workers;
    workers.emplace_back(slots, Role::awaiting); // its request still on its way
    workers.emplace_back(slots, Role::draining); // answered: may be cut at once, grace or not
    LoopbackPair first = LoopbackPairs().next();
    auto first_admitted = admit_later(slots, first.accepted);
    expect_cut(workers[1]);
    ASSERT_EQ(first_admitted.wait_for(long_enough), std::future_status::ready);
    auto first_slot = first_admitted.get();
    ASSERT_TRUE(first_slot.has_value());

    LoopbackPair second = LoopbackPairs().next();
    auto second_admitted = admit_later(slots, second.accepted);
    EXPECT_EQ(second_admitted.wait_for(a_while), std::future_status::timeout) << "cut within its grace";
    EXPECT_FALSE(workers[0].ended_within(0ms));
    // The newcomer waits, then cuts it once the grace from its admission is over.
    expect_cut(workers[0]);
    EXPECT_GE(std::chrono::steady_clock::now() - started, grace) << "cut before its grace was over";
    ASSERT_EQ(second_admitted.wait_for(long_enough), std::future_status::ready) << "the cut freed no slot";
    EXPECT_TRUE(second_admitted.get().has_value());
    EXPECT_TRUE(first_slot->begin_answer()) << "the newer connection, busy, was cut";
}

TEST(ConnectionSlots, AdmitNowNeverWaitsAndAtTheBoundCutsOneForTheNext)
{
    ConnectionSlots slots(1, {.body_stall = long_enough, .head_grace = no_grace});
    {
        SCOPED_TRACE("none qualifies");
        LoopbackPair held = LoopbackPairs().next();
        auto held_slot = slots.admit(held.accepted);
        ASSERT_TRUE(held_slot.has_value());
        LoopbackPair newcomer = LoopbackPairs().next();
        auto refused = slots.admit_now(newcomer.accepted);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), std::errc::resource_unavailable_try_again);
        EXPECT_TRUE(held_slot->begin_answer()) << "a busy connection was cut";
    }
    EXPECT_EQ(slots.held(), 0u);
    Worker waiting(slots, Role::awaiting);
    LoopbackPair newcomer = LoopbackPairs().next();
    auto refused = slots.admit_now(newcomer.accepted);
    ASSERT_FALSE(refused.has_value());
    expect_cut(waiting); // for the next newcomer, which finds its slot free
    auto admitted = slots.admit_now(newcomer.accepted);
    ASSERT_TRUE(admitted.has_value()) << admitted.error().message();
    EXPECT_TRUE(admitted->begin_answer());
}

TEST(ConnectionSlots, AnEmptySlotIsNeverCut)
{
    Slot slot;
    EXPECT_TRUE(slot.begin_answer());
    slot.leave();
    EXPECT_TRUE(slot.begin_answer());
}

} // namespace
