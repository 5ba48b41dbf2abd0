#pragma once
// An answer as a value, its status, its header fields and its body, and the one writer that puts
// any answer on a connection. Every head closes the connection.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/connection/connection.hpp"
#include "platform/file.hpp"

namespace ombrix::http {

struct ResponseField {
    std::string_view name;
    std::string value;

    friend bool operator==(const ResponseField&, const ResponseField&) = default;
};

// `count` bytes of an open file from `offset`; the answer owns the file until it is sent.
struct FileBody {
    platform::File file;
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
};

// What follows a head: nothing (HEAD, 304, 416), a fixed text, or a range of a file.
using ResponseBody = std::variant<std::monostate, std::string_view, FileBody>;

// One answer. A status of 0 is no answer at all: the connection closes without a word.
struct Response {
    std::uint16_t status = 0;
    std::string_view reason{};
    std::vector<ResponseField> fields{}; // in the order written, "Connection: close" after them
    ResponseBody body{};
};

// A plain-text answer: its status, reason phrase, and `body` with its type and length.
Response text_response(std::uint16_t status, std::string_view reason, std::string_view body);

// The head of `response`, byte for byte: the status line, its fields in order, then
// "Connection: close" and the empty line.
std::string format_head(const Response& response);

// Sends `response`: nothing for no answer; else its head, then its body. A file body is read from
// its offset (a failed seek leaves the head alone) and copied by send_head_and_body
// (copy_body.hpp). A failed send of the head ends the answer there; a body cut short ends
// quietly. Closes neither the file nor the connection.
void send_response(Connection& connection, const Response& response);

} // namespace ombrix::http
