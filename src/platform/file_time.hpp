#pragma once
// A file's times as the signed 64-bit nanoseconds since 1970 that a FileStamp holds: from 1677 to
// 2262. A time outside that span is held at INT64_MIN or INT64_MAX, which stand for "not told".

#include <cstdint>

namespace ombrix::platform {

inline constexpr std::int64_t time_before_span = INT64_MIN;
inline constexpr std::int64_t time_after_span = INT64_MAX;

// Whether a stamp's time is one of the two held values rather than a time the file has.
constexpr bool is_outside_span(std::int64_t ns) noexcept { return ns == time_before_span || ns == time_after_span; }

// `seconds` since 1970 and `nanoseconds` (0..999,999,999) of a POSIX timespec, in nanoseconds.
std::int64_t ns_from_seconds(std::int64_t seconds, std::int64_t nanoseconds) noexcept;

// A Windows file time (100 ns steps since 1601, the top bit ignored) in nanoseconds since 1970.
std::int64_t ns_from_file_time(std::uint64_t file_time) noexcept;

} // namespace ombrix::platform
