#include "http/answer/byte_range.hpp"

#include <limits>

#include "text/decimal.hpp"
#include "text/white_space.hpp"

namespace ombrix::http {

std::optional<std::uint64_t> parse_range_number(std::string_view text) noexcept
{
    return text::parse_plus_decimal(text, std::numeric_limits<std::uint64_t>::max());
}

std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t file_length) noexcept
{
    constexpr std::string_view unit = "bytes=";
    if (!value.starts_with(unit)) return std::nullopt;
    std::string_view specifier = value.substr(unit.size());
    specifier = text::trim_white_space(specifier.substr(0, specifier.find(',')));

    std::size_t dash = specifier.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view left = text::trim_white_space(specifier.substr(0, dash));
    std::string_view right = text::trim_white_space(specifier.substr(dash + 1));

    if (left.empty()) { // the last n bytes
        auto suffix = parse_range_number(right);
        if (!suffix || file_length == 0 || *suffix == 0) return std::nullopt;
        std::uint64_t first = *suffix <= file_length ? file_length - *suffix : 0;
        return ByteRange{first, file_length - 1};
    }

    auto first = parse_range_number(left);
    if (!first || *first >= file_length) return std::nullopt;
    std::uint64_t last = file_length - 1;
    if (!right.empty()) {
        auto asked = parse_range_number(right);
        if (!asked) return std::nullopt;
        if (*asked < last) last = *asked;
    }
    if (last < *first) return std::nullopt;
    return ByteRange{*first, last};
}

} // namespace ombrix::http
