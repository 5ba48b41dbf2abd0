#include "http/serve_file.hpp"

#include <algorithm>
#include <memory>
#include <new>

#include "http/byte_range.hpp"
#include "http/content_type.hpp"
#include "http/response_heads.hpp"
#include "http/send_all.hpp"

namespace ombrix::http {

Result<void> serve_file(const platform::Socket& socket, std::string_view joined_path, const platform::File& file,
                        std::uint64_t file_length, const std::optional<std::string>& range_value, bool head_only)
{
    std::string_view content_type = content_type_for(joined_path);
    if (!range_value) {
        if (auto sent = send_all(socket, format_ok_head(content_type, file_length)); !sent) return sent;
        if (head_only) return {};
        copy_to_socket(socket, file, file_length);
        return {};
    }

    // A Range header is never ignored: what cannot be served is 416, never 200.
    std::optional<ByteRange> range = parse_range(*range_value, file_length);
    if (!range) return send_all(socket, format_unsatisfiable_head(file_length));

    auto head = format_partial_head(content_type, range->byte_count(), range->first, range->last, file_length);
    if (auto sent = send_all(socket, head); !sent) return sent;
    if (head_only) return {};
    if (auto positioned = platform::seek_to(file, range->first); !positioned) return positioned;
    copy_to_socket(socket, file, range->byte_count());
    return {};
}

void copy_to_socket(const platform::Socket& socket, const platform::File& file, std::uint64_t count)
{
    if (count == 0) return;
    // On the heap, not the stack: a thread's stack pages are handed back to the system when it
    // ends, so a stack buffer is faulted in anew by every connection.
    std::unique_ptr<std::byte[]> storage(new (std::nothrow) std::byte[copy_chunk_bytes]);
    if (!storage) return; // no memory for the copy: the body ends short, like a failed read
    std::span<std::byte> buffer(storage.get(), copy_chunk_bytes);
    while (count > 0) {
        std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
        auto got = platform::read_some(file, buffer.first(wanted));
        // A file that shrank or fails to read ends the body short; the close tells the client.
        if (!got || *got == 0) return;
        if (!send_all(socket, std::span<const std::byte>(buffer).first(*got))) return;
        count -= *got;
    }
}

} // namespace ombrix::http
