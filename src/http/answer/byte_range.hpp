#pragma once
// The Range header: one byte range, or nothing usable.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ombrix::http {

// Bytes first..last of a file, both inclusive; first <= last < file length.
struct ByteRange {
    std::uint64_t first;
    std::uint64_t last;

    std::uint64_t byte_count() const noexcept { return last - first + 1; }
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// An optional single "+" then one or more ASCII digits, worth at most 2^64 - 1.
std::optional<std::uint64_t> parse_range_number(std::string_view text) noexcept;

// The first range specifier of a "bytes=" value, clipped to a file of `file_length` bytes;
// nothing when the value is unusable or the range cannot be satisfied. Whatever follows the
// first "," is ignored.
std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t file_length) noexcept;

} // namespace ombrix::http
