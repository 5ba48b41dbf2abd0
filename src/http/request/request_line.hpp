#pragma once

#include <optional>
#include <string_view>

namespace ombrix::http {

// Views into the request line it was parsed from.
struct RequestLine {
    std::string_view method;
    std::string_view target;
};

// The first two White_Space-separated words; further words (the version) are ignored.
// Nothing when the line has fewer than two words.
std::optional<RequestLine> parse_request_line(std::string_view line);

} // namespace ombrix::http
