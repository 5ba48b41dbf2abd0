#include "platform/file_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace ombrix::platform;

// A POSIX time in nanoseconds, held at the ends of the span instead of wrapping (a file dated
// 2300 once read as 1861).
TEST(NsFromSeconds, ExactInsideTheSpanHeldOutside)
{
    struct Case {
        std::string name;
        std::int64_t seconds, nanoseconds, expected;
    };
    const std::vector<Case> cases = {
        {"1994", 784111777, 500'000'000, 784111777'500'000'000},
        {"the epoch", 0, 0, 0},
        {"half a second before 1970", -1, 500'000'000, -500'000'000},
        {"the last whole second that fits, any fraction", 9'223'372'035, 999'999'999, 9'223'372'035'999'999'999},
        {"2262-04-11, whose fraction may not fit", 9'223'372'036, 0, time_after_span},
        {"2300-01-01", 10'413'792'000, 0, time_after_span},
        {"the largest seconds", INT64_MAX, 999'999'999, time_after_span},
        {"the first whole second that fits", -9'223'372'036, 0, -9'223'372'036'000'000'000},
        {"a second earlier", -9'223'372'037, 999'999'999, time_before_span},
        {"the smallest seconds", INT64_MIN, 0, time_before_span},
        {"a fraction no timespec has", 5, 1'000'000'000, time_after_span},
        {"a negative fraction", -5, -1, time_before_span},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ns_from_seconds(c.seconds, c.nanoseconds), c.expected);
    }
    EXPECT_TRUE(is_outside_span(time_after_span));
    EXPECT_TRUE(is_outside_span(time_before_span));
    EXPECT_FALSE(is_outside_span(0));
}

// A Windows file time: 100 ns steps since 1601, which is 11,644,473,600 s before 1970.
TEST(NsFromFileTime, ShiftedToTheEpochAndHeld)
{
    constexpr std::uint64_t epoch = 116'444'736'000'000'000;
    EXPECT_EQ(ns_from_file_time(epoch), 0);
    EXPECT_EQ(ns_from_file_time(epoch + 7'841'117'775'000'001), 784111777'500'000'100);
    EXPECT_EQ(ns_from_file_time(epoch - 5'000'000), -500'000'000);
    // Zero, as a file system without change times gives: 1601, before the span.
    EXPECT_EQ(ns_from_file_time(0), time_before_span);
    // 2300 and the largest file time (30828) lie after it; the top bit is not part of the time.
    EXPECT_EQ(ns_from_file_time(epoch + 104'137'920'000'000'000), time_after_span);
    EXPECT_EQ(ns_from_file_time(0x7fff'ffff'ffff'ffff), time_after_span);
    EXPECT_EQ(ns_from_file_time(0x8000'0000'0000'0000 | epoch), 0);
}

} // namespace
