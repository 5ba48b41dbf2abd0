#pragma once
// Lines of a request, read through an 8 KiB buffer.

#include <cstddef>
#include <memory>
#include <string>

#include "platform/socket.hpp"
#include "result.hpp"

namespace ombrix::http {

class LineReader {
public:
    static constexpr std::size_t buffer_bytes = 8192;

    // Reads from `reading` (and closes it when released). At most `byte_budget` bytes are
    // delivered over the reader's life; a line that would pass it fails.
    LineReader(platform::Socket reading, std::size_t byte_budget);

    // Appends the next line, up to and including its line feed (or up to the end of the
    // stream), to `text`; returns the bytes appended, 0 when the stream had already ended.
    // Fails on a receive failure, on a line that is not valid UTF-8 (`text` is cut back; the
    // bytes stay consumed) and on a line past the budget.
    Result<std::size_t> next_line(std::string& text);

private:
    platform::Socket reading_;
    std::unique_ptr<char[]> buffer_;
    std::size_t position_ = 0; // next unread byte
    std::size_t filled_ = 0;   // bytes placed by the last receive
    std::size_t budget_left_;
};

} // namespace ombrix::http
