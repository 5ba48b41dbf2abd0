#include "http/preconditions.hpp"

#include "http/entity_tag.hpp"
#include "http/http_date.hpp"

namespace ombrix::http {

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
