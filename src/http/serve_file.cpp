/*
 * Sends a 200 or 206 head and then copies the file's bytes to the client through copy_body_with.
 * SocketCopy gives that loop the real file and connection, and maps pages when it asks for a large
 * buffer. One budget shared across the process decides whether a body may have such a buffer.
 */
#include "http/serve_file.hpp"

#include <utility>

#include "http/large_buffer_budget.hpp"
#include "http/response_heads.hpp"
#include "platform/pages.hpp"

namespace ombrix::http {

void send_whole_file(Connection& connection, std::string_view content_type, const platform::File& file,
                     std::uint64_t file_length, HeadOnly head_only)
{
    if (!connection.send(format_ok_head(content_type, file_length)) || head_only == HeadOnly::yes) return;
    copy_to_socket(connection, file, 0, file_length);
}

void send_file_range(Connection& connection, std::string_view content_type, const platform::File& file, ByteRange range,
                     std::uint64_t file_length, HeadOnly head_only)
{
    auto head = format_partial_head(content_type, range.byte_count(), range.first, range.last, file_length);
    if (!connection.send(head) || head_only == HeadOnly::yes) return;
    if (!platform::seek_to(file, range.first)) return; // the head has gone out; no body follows
    copy_to_socket(connection, file, range.first, range.byte_count());
}

namespace {

// Comes to 64 MiB, 16 times 4 MiB: with sixteen full-size buffers out, the next take fails and
// that body stays on its small buffer.
LargeBufferBudget large_buffer_budget(large_buffer_budget_bytes);

// copy_body_with's stand-ins made real: the file, the connection, and large buffers in pages of
// their own, so that a freed one lowers the process's memory at once.
struct SocketCopy {
    Connection& connection;
    const platform::File& file;
    // Owns the mapping. copy_body_with holds only a span into it, which must not be used once
    // give_back_large has reset this.
    platform::Pages large{};

    Result<std::size_t> read(std::span<std::byte> buffer) { return platform::read_some(file, buffer); }
    Result<void> seek(std::uint64_t offset) { return platform::seek_to(file, offset); }
    Result<std::size_t> send_now(std::span<const std::byte> bytes) { return connection.send_now(bytes); }
    Result<bool> wait_for_room(std::optional<std::chrono::milliseconds> timeout)
    {
        return connection.wait_for_room(timeout);
    }
    std::span<std::byte> take_large(std::size_t size)
    {
        // The budget is charged before the mapping is made, so bodies that ask at the same moment
        // can't both map the last share. An empty span is no error: the body goes on with its
        // small buffer and asks again later.
        if (!large_buffer_budget.take(size)) return {};
        Result<platform::Pages> pages = platform::map_pages(size);
        if (!pages) {
            // Without this, each failed mapping would shrink the budget for as long as the process
            // runs.
            large_buffer_budget.give_back(size);
            return {};
        }
        large = std::move(*pages);
        return large.bytes().first(size);
    }
    void give_back_large()
    {
        large_buffer_budget.give_back(large.bytes().size());
        large = {};
    }
};

} // namespace

void copy_to_socket(Connection& connection, const platform::File& file, std::uint64_t offset, std::uint64_t count)
{
    SocketCopy copy{connection, file};
    copy_body_with(copy, offset, count);
}

} // namespace ombrix::http
