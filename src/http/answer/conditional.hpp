#pragma once
// The conditional request: a file version's validators, which its answers carry so that a client
// can tell a changed file from the one it holds, and what the client's copy lets the server
// leave out.

#include <cstdint>
#include <string>

#include "http/request/request_head.hpp"
#include "platform/file.hpp"

namespace ombrix::http {

struct Validators {
    std::string last_modified;         // the IMF-fixdate of modified_seconds
    std::string entity_tag;            // strong: changes with the length, the time or the file
    std::int64_t modified_seconds = 0; // the modification time, whole seconds since 1970 (floor)

    // Empty when the file's times cannot tell its versions apart: then it has no validators.
    bool known() const noexcept { return !entity_tag.empty(); }

    friend bool operator==(const Validators&, const Validators&) = default;
};

// How close to now a file's newest time must not be for its validators to be sent. Systems stamp
// files in steps: FAT in 2 s, ext2/3 and ext4 with small inodes in 1 s, kernels a few ms
// coarse. Two versions written within one step share their stamp, so a stamp names one version
// only once its step has passed; 2 s covers them all.
inline constexpr std::int64_t stamp_step_ns = 2'000'000'000;

// The wall clock, in nanoseconds since 1970, read as the stamps are written.
std::int64_t wall_clock_ns();

// The validators of a file of `length` bytes with `stamp`, both read from the open handle, at
// `now_ns` (read after the stamp): none when the file's newest time (modification or change) is
// within stamp_step_ns of now or after it, or when its modification time lies outside the
// span a stamp holds.
Validators validators_of(std::uint64_t length, const platform::FileStamp& stamp, std::int64_t now_ns);

enum class Precondition : std::uint8_t {
    serve,        // as the Range line says: 200, 206 or 416
    serve_whole,  // the client's range is of another version: 200, the Range line set aside
    not_modified, // 304: the client's copy is current
};

// For a GET or HEAD of a file whose validators are `current`, in this order: If-None-Match
// (weak comparison, "*", lists; malformed never matches), and only without it If-Modified-Since
// (not modified when the date is the file's own second, exactly; a date that is not an HTTP
// date is ignored); then, with a Range line, If-Range: a strong match of the ETag serves the
// range, anything else (a date, a weak or other tag) the whole file. A file without validators
// matches "*" alone and never keeps a range. If-Match and If-Unmodified-Since are not read.
Precondition evaluate_preconditions(const Conditions& conditions, bool has_range, const Validators& current) noexcept;

} // namespace ombrix::http
