#include "http/serve_file.hpp"

#include "http/response_heads.hpp"

namespace ombrix::http {

void send_whole_file(Connection& connection, std::string_view content_type, const platform::File& file,
                     std::uint64_t file_length, HeadOnly head_only)
{
    if (!connection.send(format_ok_head(content_type, file_length)) || head_only == HeadOnly::yes) return;
    copy_to_socket(connection, file, file_length);
}

void send_file_range(Connection& connection, std::string_view content_type, const platform::File& file, ByteRange range,
                     std::uint64_t file_length, HeadOnly head_only)
{
    auto head = format_partial_head(content_type, range.byte_count(), range.first, range.last, file_length);
    if (!connection.send(head) || head_only == HeadOnly::yes) return;
    if (!platform::seek_to(file, range.first)) return; // the head has gone out; no body follows
    copy_to_socket(connection, file, range.byte_count());
}

void copy_to_socket(Connection& connection, const platform::File& file, std::uint64_t count)
{
    copy_body_with([&](std::span<std::byte> buffer) { return platform::read_some(file, buffer); },
                   [&](std::span<const std::byte> bytes) { return connection.send(bytes); }, count);
}

} // namespace ombrix::http
