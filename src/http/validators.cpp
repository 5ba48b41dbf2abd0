#include "http/validators.hpp"

#include <algorithm>
#include <chrono>

#include "http/entity_tag.hpp"
#include "http/http_date.hpp"
#include "platform/file_time.hpp"

namespace ombrix::http {

std::int64_t wall_clock_ns()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

Validators validators_of(std::uint64_t length, const platform::FileStamp& stamp, std::int64_t now_ns)
{
    if (platform::is_outside_span(stamp.modified_ns)) return {};
    // A change time that is not told (a file system without one) leaves the modification time.
    const std::int64_t newest =
        platform::is_outside_span(stamp.changed_ns) ? stamp.modified_ns : std::max(stamp.modified_ns, stamp.changed_ns);
    // Unsigned, the difference of two signed values with newest <= now never overflows.
    if (newest > now_ns ||
        static_cast<std::uint64_t>(now_ns) - static_cast<std::uint64_t>(newest) < std::uint64_t{stamp_step_ns})
        return {};
    constexpr std::int64_t ns_per_second = 1'000'000'000;
    std::int64_t seconds = stamp.modified_ns / ns_per_second;
    if (stamp.modified_ns % ns_per_second < 0) --seconds;
    return {format_http_date(seconds), format_entity_tag(length, stamp), seconds};
}

} // namespace ombrix::http
