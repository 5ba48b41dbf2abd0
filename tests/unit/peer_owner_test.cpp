#include "platform/peer_owner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include "loopback_pair.hpp"

namespace {

using ombrix::platform::peer_owner;
using ombrix::platform::PeerOwner;
using ombrix::test::LoopbackPairs;

// The test's own connections are its own user's, from any number of threads at once (each
// worker asks for its own connection).
TEST(PeerOwner, NamesTheOwnUserFromManyThreads)
{
    const LoopbackPairs pairs(64);
    constexpr int threads = 8;
    constexpr int rounds = 4;
    std::vector<ombrix::test::LoopbackPair> made;
    for (int i = 0; i < threads * rounds; ++i) {
        made.push_back(pairs.next());
        ASSERT_TRUE(made.back().is_open());
    }
    std::atomic<int> named{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                if (peer_owner(made[static_cast<std::size_t>(t * rounds + r)].accepted) == PeerOwner::own_user)
                    named.fetch_add(1);
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(named.load(), threads * rounds);
}

// A peer that has closed is nobody's program any more: not the user's, not root's.
TEST(PeerOwner, APeerThatClosedIsUnknown)
{
    const LoopbackPairs pairs;
    auto pair = pairs.next();
    ASSERT_TRUE(pair.is_open());
    ASSERT_EQ(peer_owner(pair.accepted), PeerOwner::own_user);
    pair.peer.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(peer_owner(pair.accepted), PeerOwner::unknown);
}

} // namespace
