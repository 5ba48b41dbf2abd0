// Range values against file lengths: an accepted range lies inside the file and is never empty.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "check.hpp"
#include "http/answer/byte_range.hpp"

namespace {

// Small lengths most of the time, so that clipping and the empty file are reached often.
std::uint64_t file_length_from(const std::uint8_t* data)
{
    std::uint64_t raw;
    std::memcpy(&raw, data, sizeof raw);
    switch (raw & 3) {
    case 0: return 0;
    case 1: return (raw >> 2) % 256;
    case 2: return (raw >> 2) % 100000;
    default: return raw;
    }
}

// The decimal text of `text` once its optional "+" and leading zeros are gone.
std::string canonical_digits(std::string_view text)
{
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    return std::string(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8) return 0;
    const std::uint64_t length = file_length_from(data);
    const std::string_view value(reinterpret_cast<const char*>(data + 8), size - 8);

    if (auto range = ombrix::http::parse_range(value, length)) {
        FUZZ_CHECK(range->first <= range->last);
        FUZZ_CHECK(range->last < length);
        FUZZ_CHECK(range->byte_count() >= 1 && range->byte_count() <= length);
    }
    if (auto number = ombrix::http::parse_range_number(value)) {
        FUZZ_CHECK(std::to_string(*number) == canonical_digits(value));
    }
    return 0;
}
