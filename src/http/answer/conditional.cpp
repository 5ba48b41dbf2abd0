#include "http/answer/conditional.hpp"

#include <algorithm>
#include <chrono>

#include "http/answer/entity_tag.hpp"
#include "http/answer/http_date.hpp"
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

Precondition evaluate_preconditions(const Conditions& conditions, bool has_range, const Validators& current) noexcept
{
    const EntityTag current_tag{false, current.entity_tag};
    if (conditions.if_none_match) {
        // Without a tag of its own the file is named by "*" alone: no tag is empty.
        if (list_names(*conditions.if_none_match, current_tag, Comparison::weak).value_or(false))
            return Precondition::not_modified;
    } else if (conditions.if_modified_since && current.known()) {
        // Only the date this file's answers carry: a file restored with its older time is not the
        // newer copy a client holds, though that copy's date is after the file's.
        std::optional<std::int64_t> since = parse_http_date(*conditions.if_modified_since);
        if (since && current.modified_seconds == *since) return Precondition::not_modified;
    }
    if (!has_range || !conditions.if_range) return Precondition::serve;
    // Last-Modified has whole seconds: two versions written within one second share it, so a date
    // is never taken as naming one version, and only the ETag can keep a range.
    std::optional<EntityTag> tag = parse_entity_tag(*conditions.if_range);
    return tag && strong_match(*tag, current_tag) ? Precondition::serve : Precondition::serve_whole;
}

} // namespace ombrix::http
