// Blocks of pages straight from the system: the large copy buffers live in them.

#include "platform/pages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

using ombrix::platform::map_pages;
using ombrix::platform::Pages;

TEST(Pages, AreZeroedWritableAndExactlyTheSizeAskedFor)
{
    // The last size is 4 MiB plus one byte, 4194305, so a length rounded up to whole pages would
    // show.
    for (std::size_t size : {std::size_t{1}, std::size_t{4096}, (std::size_t{4} << 20) + 1}) {
        SCOPED_TRACE(size);
        auto pages = map_pages(size);
        ASSERT_TRUE(pages.has_value()) << pages.error().message();
        auto bytes = pages->bytes();
        ASSERT_EQ(bytes.size(), size);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; }));
        bytes.front() = std::byte{1};
        bytes.back() = std::byte{2};
        // A second call to bytes() sees the write, so it gives a view of the block and not a copy.
        EXPECT_EQ(pages->bytes().back(), std::byte{2});
    }
    // Asking for nothing is an error, not an empty block.
    EXPECT_FALSE(map_pages(0).has_value());
}

TEST(Pages, AMoveTakesThemAndLeavesNone)
{
    auto pages = map_pages(8192);
    ASSERT_TRUE(pages.has_value());
    std::byte* data = pages->bytes().data();
    Pages moved(std::move(*pages));
    // Reading the moved-from object is intended: being empty afterwards is part of what a move
    // promises here.
    EXPECT_TRUE(pages->bytes().empty());
    // The same address shows that the block changed owner without being copied.
    EXPECT_EQ(moved.bytes().data(), data);
    Pages assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(moved.bytes().empty());
    EXPECT_EQ(assigned.bytes().data(), data);
    assigned = Pages();
    EXPECT_TRUE(assigned.bytes().empty());
}

} // namespace
