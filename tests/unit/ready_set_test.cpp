// The ready set over real loopback sockets: level-triggered, keyed, forgotten on request, and
// woken from another thread.

#include "platform/ready_set.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "loopback_pair.hpp"

namespace {

using namespace std::chrono_literals;
using ombrix::platform::Ready;
using ombrix::platform::ReadySet;
using ombrix::test::LoopbackPair;
using ombrix::test::LoopbackPairs;
using ombrix::test::send_all;

// The keys of what is ready now.
std::multiset<std::uint32_t> keys_ready(ReadySet& set, std::size_t most = 64)
{
    std::vector<Ready> events(most);
    auto count = set.ready_now(events);
    EXPECT_TRUE(count.has_value()) << count.error().message();
    std::multiset<std::uint32_t> keys;
    for (std::size_t i = 0; i < count.value_or(0); ++i) keys.insert(events[i].key());
    return keys;
}

TEST(ReadySet, ASocketIsReadyWithItsKeyUntilReadOrForgotten)
{
    auto set = ReadySet::open();
    ASSERT_TRUE(set.has_value()) << set.error().message();
    LoopbackPairs maker;
    std::array<LoopbackPair, 3> pairs{maker.next(), maker.next(), maker.next()};
    for (std::uint32_t key = 0; key < pairs.size(); ++key) {
        ASSERT_TRUE(pairs[key].is_open());
        ASSERT_TRUE(set->watch(pairs[key].accepted, 0xF0000000u + key).has_value());
    }
    EXPECT_EQ(keys_ready(*set), std::multiset<std::uint32_t>{}) << "ready with nothing sent";

    for (const auto& pair : pairs) ASSERT_TRUE(send_all(pair.peer, "x"));
    std::this_thread::sleep_for(20ms);
    const std::multiset<std::uint32_t> all{0xF0000000u, 0xF0000001u, 0xF0000002u};
    EXPECT_EQ(keys_ready(*set), all);
    EXPECT_EQ(keys_ready(*set), all) << "not reported again while unread";
    EXPECT_EQ(keys_ready(*set, 2).size(), 2u) << "more than the room given";

    // Read: no longer ready. Forgotten by its socket, or by its event: no longer reported.
    std::array<std::byte, 8> buffer;
    ASSERT_TRUE(ombrix::platform::receive_some_now(pairs[0].accepted, buffer).has_value());
    EXPECT_EQ(ombrix::platform::receive_some_now(pairs[0].accepted, buffer).error(), std::errc::operation_would_block);
    set->forget(pairs[1].accepted);
    std::vector<Ready> events(64);
    auto count = set->ready_now(events);
    ASSERT_EQ(count.value_or(0), 1u);
    EXPECT_EQ(events[0].key(), 0xF0000002u);
    set->forget(events[0]);
    EXPECT_EQ(keys_ready(*set), std::multiset<std::uint32_t>{});

    // The peer's end makes a socket ready too.
    pairs[0].peer.close();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(keys_ready(*set), std::multiset<std::uint32_t>{0xF0000000u});
}

TEST(ReadySet, AWakeEndsAWaitFromAnotherThread)
{
    auto set = ReadySet::open();
    ASSERT_TRUE(set.has_value()) << set.error().message();
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        set->wake();
    });
    EXPECT_TRUE(set->wait(std::nullopt).has_value()); // without the wake, for ever
    waker.join();
    // A wake given before the wait ends it too, and is no event.
    set->wake();
    EXPECT_TRUE(set->wait(std::nullopt).has_value());
    EXPECT_EQ(keys_ready(*set), std::multiset<std::uint32_t>{});
}

} // namespace
