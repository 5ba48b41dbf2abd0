#pragma once
// HTTP dates: the one form written (IMF-fixdate), and the three forms a recipient must read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::http {

// "Sun, 06 Nov 1994 08:49:37 GMT" for `unix_seconds` since 1970-01-01 00:00:00 UTC. Years are
// held to 0001..9999, the four digits the form has room for.
std::string format_http_date(std::int64_t unix_seconds);

// The seconds since 1970 that an HTTP date names, in any of its three forms, case-sensitive and
// whole: IMF-fixdate, the obsolete "Sunday, 06-Nov-94 08:49:37 GMT" (a two-digit year 70..99
// is 19xx, 00..69 is 20xx) and "Sun Nov  6 08:49:37 1994". Nothing for any other text, or for
// a day that its month does not have.
std::optional<std::int64_t> parse_http_date(std::string_view text) noexcept;

} // namespace ombrix::http
