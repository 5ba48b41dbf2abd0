#include "http/serve_file.hpp"

#include "http/byte_range.hpp"
#include "http/content_type.hpp"
#include "http/response_heads.hpp"

namespace ombrix::http {

void serve_file(Connection& connection, std::string_view joined_path, const platform::File& file,
                std::uint64_t file_length, const std::optional<std::string>& range_value, HeadOnly head_only)
{
    std::string_view content_type = content_type_for(joined_path);
    if (!range_value) {
        if (!connection.send(format_ok_head(content_type, file_length)) || head_only == HeadOnly::yes) return;
        copy_to_socket(connection, file, file_length);
        return;
    }

    // A Range header is never ignored: what cannot be served is 416, never 200.
    std::optional<ByteRange> range = parse_range(*range_value, file_length);
    if (!range) {
        connection.send(format_unsatisfiable_head(file_length));
        return;
    }

    auto head = format_partial_head(content_type, range->byte_count(), range->first, range->last, file_length);
    if (!connection.send(head) || head_only == HeadOnly::yes) return;
    if (!platform::seek_to(file, range->first)) return; // the head has gone out; no body follows
    copy_to_socket(connection, file, range->byte_count());
}

void copy_to_socket(Connection& connection, const platform::File& file, std::uint64_t count)
{
    copy_body_with([&](std::span<std::byte> buffer) { return platform::read_some(file, buffer); },
                   [&](std::span<const std::byte> bytes) { return connection.send(bytes); }, count);
}

} // namespace ombrix::http
