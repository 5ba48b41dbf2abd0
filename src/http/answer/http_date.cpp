/*
 * Turns seconds since 1970 into an IMF-fixdate and reads three HTTP date forms back into seconds.
 * Each form's parser checks the length and separators, then reads the fields at fixed offsets into
 * a Parts, which seconds_of checks for range and converts. parse_http_date tries the parsers in
 * turn. The day name is checked for its spelling only, not against the date.
 */
#include "http/answer/http_date.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "text/decimal.hpp"

namespace ombrix::http {
namespace {

using namespace std::chrono;

// Sunday stands first because format_http_date indexes this table with weekday::c_encoding(),
// which gives 0 for Sunday.
constexpr std::array<std::string_view, 7> short_days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> long_days = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
// A month's number is its place here plus one; both writing and reading rely on this order.
constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::int64_t seconds_per_day = 86'400;

// sys_days spans about +-5.8 million years from 1970: 0001..9999 is well inside.
constexpr std::int64_t first_second = -62'135'596'800; // 0001-01-01 00:00:00
constexpr std::int64_t last_second = 253'402'300'799;  // 9999-12-31 23:59:59

// `value` must be below 100, or the first character would run past '9'. 7 is written as "07".
void append_two_digits(std::string& out, unsigned value)
{
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

// Exactly `count` ASCII digits.
std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t count) noexcept
{
    // Without this test substr would shorten a field cut off by the end of the text, or throw out
    // of a noexcept function when `at` lies past it.
    if (at + count > text.size()) return std::nullopt;
    // 9999 is the most that four digits can hold, and no field read here is longer.
    auto value = text::parse_decimal(text.substr(at, count), 9999);
    if (!value) return std::nullopt;
    return static_cast<unsigned>(*value);
}

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& names) noexcept
{
    return std::find(names.begin(), names.end(), word) != names.end();
}

std::optional<unsigned> month_of(std::string_view word) noexcept
{
    auto found = std::find(months.begin(), months.end(), word);
    if (found == months.end()) return std::nullopt;
    return static_cast<unsigned>(found - months.begin()) + 1;
}

// The fields as read from the text; only seconds_of tells whether they form a real date and time.
struct Parts {
    unsigned year, month, day, hour, minute, second;
};

// "HH:MM:SS" at `at`.
bool read_time(std::string_view text, std::size_t at, Parts& parts) noexcept
{
    // The size test comes first so that the two colons can be read without running past the end.
    if (at + 8 > text.size() || text[at + 2] != ':' || text[at + 5] != ':') return false;
    auto hour = digits(text, at, 2), minute = digits(text, at + 3, 2), second = digits(text, at + 6, 2);
    if (!hour || !minute || !second) return false;
    parts.hour = *hour, parts.minute = *minute, parts.second = *second;
    return true;
}

std::optional<std::int64_t> seconds_of(const Parts& parts) noexcept
{
    // Second 60 is refused, so a date that names a leap second gives nothing.
    if (parts.hour > 23 || parts.minute > 59 || parts.second > 59) return std::nullopt;
    const year_month_day date{year{static_cast<int>(parts.year)}, month{parts.month}, day{parts.day}};
    // This must come before the conversion to sys_days, which would turn 31 April into 1 May
    // without complaint.
    if (!date.ok()) return std::nullopt;
    const std::int64_t days = sys_days{date}.time_since_epoch().count();
    const std::int64_t of_day = std::int64_t{parts.hour} * 3600 + std::int64_t{parts.minute} * 60 + parts.second;
    // For 6 November 1994, 08:49:37, that is 9075 days and 31777 seconds: 784111777.
    return days * seconds_per_day + of_day;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<std::int64_t> parse_imf_fixdate(std::string_view text) noexcept
{
    // The size test comes first: the indexing and substr calls after it rely on all 29 characters
    // being there.
    if (text.size() != 29 || !is_one_of(text.substr(0, 3), short_days) || text.substr(3, 2) != ", " || text[7] != ' ' ||
        text[11] != ' ' || text[16] != ' ' || text.substr(25) != " GMT")
        return std::nullopt;
    Parts parts{};
    auto day = digits(text, 5, 2), year = digits(text, 12, 4);
    auto month = month_of(text.substr(8, 3));
    if (!day || !year || !month || !read_time(text, 17, parts)) return std::nullopt;
    parts.year = *year, parts.month = *month, parts.day = *day;
    return seconds_of(parts);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<std::int64_t> parse_rfc850_date(std::string_view text) noexcept
{
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos || !is_one_of(text.substr(0, comma), long_days)) return std::nullopt;
    // The day name's length varies, so offsets are counted from the comma: the day is at 2, the
    // month at 5, the year at 9 and the time at 12.
    const std::string_view rest = text.substr(comma);
    if (rest.size() != 24 || rest[1] != ' ' || rest[4] != '-' || rest[8] != '-' || rest[11] != ' ' ||
        rest.substr(20) != " GMT")
        return std::nullopt;
    Parts parts{};
    auto day = digits(rest, 2, 2), year = digits(rest, 9, 2);
    auto month = month_of(rest.substr(5, 3));
    if (!day || !year || !month || !read_time(rest, 12, parts)) return std::nullopt;
    // The split is fixed and does not move with the current year: 69 gives 2069 and 70 gives 1970.
    parts.year = *year < 70 ? 2000 + *year : 1900 + *year;
    parts.month = *month, parts.day = *day;
    return seconds_of(parts);
}

// "Sun Nov  6 08:49:37 1994": the day of the month is two digits or a space and one digit.
std::optional<std::int64_t> parse_asctime_date(std::string_view text) noexcept
{
    if (text.size() != 24 || !is_one_of(text.substr(0, 3), short_days) || text[3] != ' ' || text[7] != ' ' ||
        text[10] != ' ' || text[19] != ' ')
        return std::nullopt;
    Parts parts{};
    // A space at offset 8 leaves a single digit at 9, so " 6" and "06" both give 6.
    auto day = text[8] == ' ' ? digits(text, 9, 1) : digits(text, 8, 2);
    auto year = digits(text, 20, 4);
    auto month = month_of(text.substr(4, 3));
    if (!day || !year || !month || !read_time(text, 11, parts)) return std::nullopt;
    parts.year = *year, parts.month = *month, parts.day = *day;
    return seconds_of(parts);
}

} // namespace

std::string format_http_date(std::int64_t unix_seconds)
{
    // Clamping keeps the year within four digits, which append_two_digits and the 29-character
    // form depend on.
    const std::int64_t seconds = std::clamp(unix_seconds, first_second, last_second);
    // Floor division, so that times before 1970 fall in the day they belong to.
    std::int64_t days = seconds / seconds_per_day;
    std::int64_t of_day = seconds % seconds_per_day;
    // Division truncates toward zero, so -1 gives day 0 and -1 second; this makes it day -1 and
    // second 86399, which is 23:59:59 on 31 December 1969.
    if (of_day < 0) of_day += seconds_per_day, --days;
    const sys_days day_point{std::chrono::days{days}};
    const year_month_day date{day_point};
    const unsigned weekday_index = weekday{day_point}.c_encoding();

    std::string out;
    out.reserve(29);
    out += short_days[weekday_index];
    out += ", ";
    append_two_digits(out, static_cast<unsigned>(date.day()));
    out += ' ';
    out += months[static_cast<unsigned>(date.month()) - 1];
    out += ' ';
    const auto year_number = static_cast<unsigned>(static_cast<int>(date.year()));
    // The year goes out in two halves, which keeps its leading zeros: 1994 is 19 and 94, and 33
    // becomes "0033".
    append_two_digits(out, year_number / 100);
    append_two_digits(out, year_number % 100);
    out += ' ';
    append_two_digits(out, static_cast<unsigned>(of_day / 3600));
    out += ':';
    // With 31777 seconds into the day, 529 whole minutes have passed, and 529 % 60 leaves 49.
    append_two_digits(out, static_cast<unsigned>(of_day / 60 % 60));
    out += ':';
    append_two_digits(out, static_cast<unsigned>(of_day % 60));
    out += " GMT";
    return out;
}

std::optional<std::int64_t> parse_http_date(std::string_view text) noexcept
{
    // At most one form can match: a comma follows the short day name in the first and the long one
    // in the second, while the third has a space there.
    if (auto seconds = parse_imf_fixdate(text)) return seconds;
    if (auto seconds = parse_rfc850_date(text)) return seconds;
    return parse_asctime_date(text);
}

} // namespace ombrix::http
