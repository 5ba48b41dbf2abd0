#include "platform/file_time.hpp"

namespace ombrix::platform {
namespace {

constexpr std::int64_t ns_per_second = 1'000'000'000;

} // namespace

std::int64_t ns_from_seconds(std::int64_t seconds, std::int64_t nanoseconds) noexcept
{
    // 2262-04-11 and 1677-09-21 are the last whole seconds that fit, with any fraction; beyond
    // them, or with a fraction no timespec has, the time is not told.
    constexpr std::int64_t last = INT64_MAX / ns_per_second - 1, first = INT64_MIN / ns_per_second;
    if (nanoseconds < 0 || nanoseconds >= ns_per_second) return seconds < 0 ? time_before_span : time_after_span;
    if (seconds > last) return time_after_span;
    if (seconds < first) return time_before_span;
    return seconds * ns_per_second + nanoseconds;
}

std::int64_t ns_from_file_time(std::uint64_t file_time) noexcept
{
    constexpr std::int64_t steps_per_second = 10'000'000;
    constexpr std::int64_t seconds_1601_to_1970 = 11'644'473'600;
    const auto steps = static_cast<std::int64_t>(file_time & 0x7fff'ffff'ffff'ffff);
    return ns_from_seconds(steps / steps_per_second - seconds_1601_to_1970, (steps % steps_per_second) * 100);
}

} // namespace ombrix::platform
