#include "http/serve_file.hpp"

#include "http/byte_range.hpp"
#include "http/content_type.hpp"
#include "http/response_heads.hpp"
#include "http/send_all.hpp"

namespace ombrix::http {

Result<void> serve_file(const platform::Socket& socket, std::string_view joined_path, const platform::File& file,
                        std::uint64_t file_length, const std::optional<std::string>& range_value, HeadOnly head_only)
{
    std::string_view content_type = content_type_for(joined_path);
    if (!range_value) {
        if (auto sent = send_all(socket, format_ok_head(content_type, file_length)); !sent) return sent;
        if (head_only == HeadOnly::yes) return {};
        copy_to_socket(socket, file, file_length);
        return {};
    }

    // A Range header is never ignored: what cannot be served is 416, never 200.
    std::optional<ByteRange> range = parse_range(*range_value, file_length);
    if (!range) return send_all(socket, format_unsatisfiable_head(file_length));

    auto head = format_partial_head(content_type, range->byte_count(), range->first, range->last, file_length);
    if (auto sent = send_all(socket, head); !sent) return sent;
    if (head_only == HeadOnly::yes) return {};
    if (auto positioned = platform::seek_to(file, range->first); !positioned) return positioned;
    copy_to_socket(socket, file, range->byte_count());
    return {};
}

void copy_to_socket(const platform::Socket& socket, const platform::File& file, std::uint64_t count)
{
    copy_body_with([&](std::span<std::byte> buffer) { return platform::read_some(file, buffer); },
                   [&](std::span<const std::byte> bytes) { return send_all(socket, bytes); }, count);
}

} // namespace ombrix::http
