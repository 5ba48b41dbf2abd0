/*
 * Builds answers as values and writes them to a connection. format_head turns the status, reason
 * and fields into one string; send_response sends that string and then whatever the body variant
 * holds. Content-Length is an ordinary field here, so whoever fills the fields keeps it in step
 * with the body.
 */
#include "http/response/response.hpp"

#include "http/response/copy_body.hpp"

namespace ombrix::http {

Response text_response(std::uint16_t status, std::string_view reason, std::string_view body)
{
    // Reason and body are kept as views, so their text must outlive the response; the field values
    // are owned strings.
    return {status,
            reason,
            {{"Content-Type", "text/plain; charset=utf-8"}, {"Content-Length", std::to_string(body.size())}},
            body};
}

std::string format_head(const Response& response)
{
    // The first two strings are only measured, never written: "000" holds the place of a
    // three-digit status, and the separator counts the four bytes around a name and value. A
    // Content-Length of 5 thus adds 4 + 14 + 1 = 19 bytes.
    constexpr std::string_view status_line_start = "HTTP/1.1 000 ",
                               field_separator = "\r\n: ", end = "\r\nConnection: close\r\n\r\n";
    std::size_t size = status_line_start.size() + response.reason.size() + end.size();
    for (const ResponseField& field : response.fields)
        size += field_separator.size() + field.name.size() + field.value.size();
    std::string head;
    head.reserve(size); // one allocation for the whole head
    head += "HTTP/1.1 ";
    head += std::to_string(response.status);
    head += ' ';
    head += response.reason;
    for (const ResponseField& field : response.fields) {
        head += "\r\n";
        head += field.name;
        head += ": ";
        head += field.value;
    }
    head += end;
    return head;
}

void send_response(Connection& connection, const Response& response)
{
    if (response.status == 0) return;
    const std::string head = format_head(response);
    if (const auto* text = std::get_if<std::string_view>(&response.body)) {
        if (connection.send(head)) connection.send(*text);
    } else if (const auto* file = std::get_if<FileBody>(&response.body)) {
        // A body from the file's start needs no seek: the file was just opened.
        if (file->offset != 0 && !platform::seek_to(file->file, file->offset)) {
            connection.send(head);
            return;
        }
        send_head_and_body(connection, head, file->file, file->offset, file->count);
    } else {
        // No body to send; the fields may still state a length, as an answer to HEAD does.
        connection.send(head);
    }
}

} // namespace ombrix::http
