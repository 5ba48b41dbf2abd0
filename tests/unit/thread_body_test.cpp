#include "platform/thread_body.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/thread.hpp"

namespace {

using ombrix::platform::start_detached_thread;
using ombrix::platform::ThreadBody;

static_assert(!std::is_copy_constructible_v<ThreadBody> && !std::is_copy_assignable_v<ThreadBody>);
static_assert(std::is_nothrow_move_constructible_v<ThreadBody> && std::is_nothrow_move_assignable_v<ThreadBody>);
static_assert(!std::is_constructible_v<ThreadBody, int>, "only what can be called is a body");

// Counts its live copies, so that a test sees when a body lets go of what it holds.
struct Tracked {
    std::shared_ptr<int> token;
    explicit Tracked(std::shared_ptr<int> shared) : token(std::move(shared)) {}
};

TEST(ThreadBody, HoldsAMoveOnlyCallableAndRunsIt)
{
    auto owned = std::make_unique<int>(41);
    int seen = 0;
    ThreadBody body([owned = std::move(owned), &seen]() mutable { seen = ++*owned; });
    ASSERT_TRUE(body);
    body();
    EXPECT_EQ(seen, 42);
    body(); // the same callable, its state kept between calls
    EXPECT_EQ(seen, 43);
}

TEST(ThreadBody, AMoveTakesTheCallableAndLeavesTheSourceEmpty)
{
    EXPECT_FALSE(ThreadBody());
    int calls = 0;
    ThreadBody first([&calls] { ++calls; });
    ThreadBody second(std::move(first));
    EXPECT_FALSE(first); // a moved-from body is empty: promised, so looked at
    ASSERT_TRUE(second);
    second();
    ThreadBody third;
    third = std::move(second);
    EXPECT_FALSE(second);
    ASSERT_TRUE(third);
    third();
    EXPECT_EQ(calls, 2);
}

TEST(ThreadBody, WhatItHoldsLivesUntilTheBodyIsDestroyedOrReplaced)
{
    auto token = std::make_shared<int>(0);
    {
        ThreadBody body([held = Tracked(token)] { EXPECT_EQ(held.token.use_count(), 2); });
        EXPECT_EQ(token.use_count(), 2); // one copy inside, none left behind in temporaries
        body();
        EXPECT_EQ(token.use_count(), 2);
        body = ThreadBody([] {});
        EXPECT_EQ(token.use_count(), 1);
    }
    {
        ThreadBody body([held = Tracked(token)] {});
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_EQ(token.use_count(), 1);
}

// The thread runs the body once, on itself, and then destroys it and what it holds: a worker's
// connection is closed when its thread ends.
TEST(StartDetachedThread, RunsAMoveOnlyBodyOnItsOwnThreadThenDestroysIt)
{
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    std::atomic<int> runs{0};
    std::atomic<std::thread::id> ran_on{};
    auto owned = std::make_unique<Tracked>(std::move(token));
    ASSERT_TRUE(start_detached_thread(
        [owned = std::move(owned), &runs, &ran_on] {
            ran_on = std::this_thread::get_id();
            ++runs;
        },
        256 * 1024));
    for (int i = 0; i < 500 && !(runs.load() > 0 && watch.expired()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(watch.expired()) << "the thread kept its body";
    EXPECT_EQ(runs.load(), 1);
    EXPECT_NE(ran_on.load(), std::this_thread::get_id());
}

} // namespace
