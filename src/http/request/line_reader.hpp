#pragma once
// Lines of a request, split out of what a connection receives.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "http/connection/connection.hpp"
#include "http/connection/http_error.hpp"
#include "result.hpp"

namespace ombrix::http {

// Splits what `Source` receives into lines. `source.receive()` returns the next bytes of the
// stream, in a buffer the source owns and keeps until its next receive, and no bytes at the end
// of the stream. The reader hands out raw bytes: whether a line is text is for its caller to
// judge. A template, so that it can be fed from memory as well as from a connection.
template <class Source>
class BasicLineReader {
public:
    // Borrows `source` for the reader's life. At most `byte_budget` bytes are handed out over
    // that life; a line that would pass it fails.
    BasicLineReader(Source& source, std::size_t byte_budget) : source_(source), budget_left_(byte_budget) {}

    // Consumes the next line, up to and including its line feed (or up to the end of the
    // stream), and appends at most `keep` of its first bytes to `text`; returns the length of
    // the whole line, 0 when the stream had already ended. A line longer than `keep` streams by
    // without being held: its length tells the caller that `text` got only its start.
    // Fails on a receive failure and on a line past the budget; `text` is then as it was and
    // the bytes already received stay consumed. Receives again only once everything the last
    // receive delivered has been handed out.
    Result<std::size_t> next_line(std::string& text, std::size_t keep = SIZE_MAX)
    {
        const std::size_t entry = text.size();
        std::size_t length = 0;
        for (;;) {
            if (unread_.empty()) {
                Result<std::span<const char>> received = source_.receive();
                if (!received) {
                    text.resize(entry);
                    return std::unexpected(received.error());
                }
                unread_ = *received;
                if (unread_.empty()) break; // end of stream
            }
            const void* line_feed = std::memchr(unread_.data(), '\n', unread_.size());
            std::size_t take = line_feed
                                   ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - unread_.data()) + 1
                                   : unread_.size();
            if (take > budget_left_) {
                unread_ = {};
                budget_left_ = 0;
                text.resize(entry);
                return std::unexpected(make_error_code(HttpError::request_head_too_large));
            }
            text.append(unread_.data(), std::min(take, keep - std::min(keep, length)));
            unread_ = unread_.subspan(take);
            budget_left_ -= take;
            length += take;
            if (line_feed) break;
        }
        return length;
    }

private:
    Source& source_;
    std::span<const char> unread_; // what the last receive delivered that no line has taken yet
    std::size_t budget_left_;
};

using LineReader = BasicLineReader<Connection>;

} // namespace ombrix::http
