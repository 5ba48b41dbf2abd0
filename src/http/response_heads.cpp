/*
 * Builds each response head as one string, closed by the empty line and ready to send. Fields
 * carry their line break in front, not behind, so append_validators can add its own in the middle
 * of a head and the text after it carries on cleanly. The 200, 206 and 304 heads share that
 * helper; the 416 and error heads go without it.
 */
#include "http/response_heads.hpp"

namespace ombrix::http {

namespace {

// The validators when the file has them, then the rule that a cache asks before each use: a
// file's age is no guide to when a viewer's data changes next.
void append_validators(std::string& head, const Validators& validators)
{
    // Both validators go out or neither does.
    if (validators.known()) {
        head += "\r\nLast-Modified: ";
        head += validators.last_modified;
        head += "\r\nETag: ";
        head += validators.entity_tag;
    }
    // Leaves its line open: the caller's next text must start with a line break.
    head += "\r\nCache-Control: no-cache";
}

} // namespace

std::string format_ok_head(std::string_view content_type, std::uint64_t file_length, const Validators& validators)
{
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: ";
    head += content_type;
    head += "\r\nContent-Length: " + std::to_string(file_length);
    append_validators(head, validators);
    head += "\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n";
    return head;
}

std::string format_partial_head(std::string_view content_type, std::uint64_t byte_count, std::uint64_t first,
                                std::uint64_t last, std::uint64_t file_length, const Validators& validators)
{
    std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Type: ";
    head += content_type;
    // The length is that of the range, not of the file: bytes 0 to 99 of 1000 give
    // "Content-Length: 100" and "Content-Range: bytes 0-99/1000". The caller passes a byte_count
    // that equals last - first + 1.
    head += "\r\nContent-Length: " + std::to_string(byte_count);
    head += "\r\nContent-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
            std::to_string(file_length);
    append_validators(head, validators);
    head += "\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n";
    return head;
}

std::string format_not_modified_head(const Validators& validators)
{
    std::string head = "HTTP/1.1 304 Not Modified";
    append_validators(head, validators);
    head += "\r\nConnection: close\r\n\r\n";
    return head;
}

std::string format_unsatisfiable_head(std::uint64_t file_length)
{
    return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(file_length) +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Writes only the head; the caller sends exactly body_length bytes after it, or none for HEAD.
std::string format_error_head(std::uint16_t status, std::string_view reason, std::uint64_t body_length)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " ";
    head += reason;
    head += "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body_length);
    head += "\r\nConnection: close\r\n\r\n";
    return head;
}

} // namespace ombrix::http
