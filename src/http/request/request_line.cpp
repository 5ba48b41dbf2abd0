/*
 * Finds the method and target as views into `line`, which keep_request_line relies on to compute
 * their positions.
 */
#include "http/request/request_line.hpp"

#include "text/white_space.hpp"

namespace ombrix::http {

std::optional<RequestLine> parse_request_line(std::string_view line)
{
    auto words = text::split_words(line, 2);
    if (words.size() < 2) return std::nullopt;
    return RequestLine{words[0], words[1]};
}

} // namespace ombrix::http
