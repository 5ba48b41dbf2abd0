#include "http/answer/conditional.hpp"

#include "http/answer/entity_tag.hpp"
#include "http/answer/http_date.hpp"

namespace ombrix::http {

Validators validators_of(std::uint64_t length, const platform::FileStamp& stamp)
{
    constexpr std::int64_t ns_per_second = 1'000'000'000;
    std::int64_t seconds = stamp.modified_ns / ns_per_second;
    if (stamp.modified_ns % ns_per_second < 0) --seconds;
    return {format_http_date(seconds), format_entity_tag(length, stamp), seconds};
}

Precondition evaluate_preconditions(const Conditions& conditions, bool has_range, const Validators& current) noexcept
{
    const EntityTag current_tag{false, current.entity_tag};
    if (conditions.if_none_match) {
        if (list_names(*conditions.if_none_match, current_tag, Comparison::weak).value_or(false))
            return Precondition::not_modified;
    } else if (conditions.if_modified_since) {
        std::optional<std::int64_t> since = parse_http_date(*conditions.if_modified_since);
        if (since && current.modified_seconds <= *since) return Precondition::not_modified;
    }
    if (!has_range || !conditions.if_range) return Precondition::serve;
    // Last-Modified has whole seconds: two versions written within one second share it, so a date
    // is never taken as naming one version, and only the ETag can keep a range.
    std::optional<EntityTag> tag = parse_entity_tag(*conditions.if_range);
    return tag && strong_match(*tag, current_tag) ? Precondition::serve : Precondition::serve_whole;
}

} // namespace ombrix::http
