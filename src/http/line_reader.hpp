#pragma once
// Lines of a request, read through an 8 KiB buffer.

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "http/http_error.hpp"
#include "platform/socket.hpp"
#include "result.hpp"

namespace ombrix::http {

// Splits the bytes that `ReceiveSome` delivers into lines. `ReceiveSome` is called with a
// buffer and returns how many bytes it placed there, 0 at the end of the stream. The reader
// hands out raw bytes: whether a line is text is for its caller to judge.
template <class ReceiveSome>
class BasicLineReader {
public:
    // Each receive asks for a whole buffer; it is refilled only once all of it is handed out.
    static constexpr std::size_t buffer_bytes = 8192;

    // At most `byte_budget` bytes are handed out over the reader's life; a line that would
    // pass it fails.
    BasicLineReader(ReceiveSome receive_some, std::size_t byte_budget)
        : receive_some_(std::move(receive_some)), buffer_(std::make_unique_for_overwrite<char[]>(buffer_bytes)),
          budget_left_(byte_budget)
    {
    }

    // Appends the next line, up to and including its line feed (or up to the end of the
    // stream), to `text`; returns the bytes appended, 0 when the stream had already ended.
    // Fails on a receive failure and on a line past the budget; `text` is then as it was and
    // the bytes already received stay consumed.
    Result<std::size_t> next_line(std::string& text)
    {
        const std::size_t entry = text.size();
        for (;;) {
            if (position_ == filled_) {
                Result<std::size_t> received =
                    receive_some_(std::as_writable_bytes(std::span(buffer_.get(), buffer_bytes)));
                if (!received) {
                    text.resize(entry);
                    return std::unexpected(received.error());
                }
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
                budget_left_ = 0;
                text.resize(entry);
                return std::unexpected(make_error_code(HttpError::request_head_too_large));
            }
            text.append(start, take);
            position_ += take;
            budget_left_ -= take;
            if (line_feed) break;
        }
        return text.size() - entry;
    }

private:
    ReceiveSome receive_some_;
    std::unique_ptr<char[]> buffer_;
    std::size_t position_ = 0; // next unread byte
    std::size_t filled_ = 0;   // bytes placed by the last receive
    std::size_t budget_left_;
};

// A connection's reading handle as the reader's source; closed when the reader is released.
class SocketReceiver {
public:
    explicit SocketReceiver(platform::Socket reading) noexcept : reading_(std::move(reading)) {}
    Result<std::size_t> operator()(std::span<std::byte> buffer) { return platform::receive_some(reading_, buffer); }

private:
    platform::Socket reading_;
};

using LineReader = BasicLineReader<SocketReceiver>;

} // namespace ombrix::http
