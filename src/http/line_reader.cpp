#include "http/line_reader.hpp"

#include <cstring>

#include "http/http_error.hpp"
#include "text/utf8.hpp"

namespace ombrix::http {

LineReader::LineReader(platform::Socket reading, std::size_t byte_budget)
    : reading_(std::move(reading)), buffer_(std::make_unique_for_overwrite<char[]>(buffer_bytes)),
      budget_left_(byte_budget)
{
}

Result<std::size_t> LineReader::next_line(std::string& text)
{
    const std::size_t entry = text.size();
    for (;;) {
        if (position_ == filled_) {
            auto received = platform::receive_some(reading_, std::as_writable_bytes(std::span(buffer_.get(), buffer_bytes)));
            if (!received) return std::unexpected(received.error());
            position_ = 0;
            filled_ = *received;
            if (filled_ == 0) break; // end of stream
        }
        const char* start = buffer_.get() + position_;
        const void* line_feed = std::memchr(start, '\n', filled_ - position_);
        std::size_t take = line_feed ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - start) + 1
                                     : filled_ - position_;
        if (take > budget_left_) {
            position_ = filled_;
            return std::unexpected(make_error_code(HttpError::request_head_too_large));
        }
        text.append(start, take);
        position_ += take;
        budget_left_ -= take;
        if (line_feed) break;
    }
    if (!text::is_valid_utf8(std::string_view(text).substr(entry))) {
        text.resize(entry);
        return std::unexpected(make_error_code(HttpError::line_not_utf8));
    }
    return text.size() - entry;
}

} // namespace ombrix::http
