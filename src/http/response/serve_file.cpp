/*
 * Answers with an open file, whole or in part: builds the head, then either sends it alone or
 * hands it with the file to send_head_and_body. The offset passed along must match the file's
 * position, so a whole file relies on standing at its start, while a range seeks first.
 */
#include "http/response/serve_file.hpp"

#include <string>

#include "http/response/copy_body.hpp"
#include "http/response/response_heads.hpp"

namespace ombrix::http {

void send_whole_file(Connection& connection, std::string_view content_type, const platform::File& file,
                     std::uint64_t file_length, const Validators& validators, HeadOnly head_only)
{
    const std::string head = format_ok_head(content_type, file_length, validators);
    // The head still states the full file length, though no body follows it.
    if (head_only == HeadOnly::yes) {
        connection.send(head);
        return;
    }
    send_head_and_body(connection, head, file, 0, file_length);
}

void send_file_range(Connection& connection, std::string_view content_type, const platform::File& file, ByteRange range,
                     std::uint64_t file_length, const Validators& validators, HeadOnly head_only)
{
    const std::string head =
        format_partial_head(content_type, range.byte_count(), range.first, range.last, file_length, validators);
    // After a failed seek, the head alone: no body follows.
    if (head_only == HeadOnly::yes || !platform::seek_to(file, range.first)) {
        connection.send(head);
        return;
    }
    send_head_and_body(connection, head, file, range.first, range.byte_count());
}

} // namespace ombrix::http
