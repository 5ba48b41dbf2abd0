/*
 * Derives a file version's date and entity tag from its length and stamp.
 */
#include "http/answer/validators.hpp"

#include "http/answer/entity_tag.hpp"
#include "http/answer/http_date.hpp"

namespace ombrix::http {

Validators validators_of(std::uint64_t length, const platform::FileStamp& stamp)
{
    constexpr std::int64_t ns_per_second = 1'000'000'000;
    std::int64_t seconds = stamp.modified_ns / ns_per_second;
    // Division truncates toward zero, so -1 ns would land in second 0 instead of -1.
    if (stamp.modified_ns % ns_per_second < 0) --seconds;
    return {format_http_date(seconds), format_entity_tag(length, stamp), seconds};
}

} // namespace ombrix::http
