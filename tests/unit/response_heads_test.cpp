/*
 * Pins the exact bytes of the response heads, one formatter per kind of response: 200, 206, 304,
 * 416 and the fixed errors. The formatters are called directly with ready values, so nothing here
 * touches a file or a request. Expected texts are written out in full instead of being assembled,
 * which makes a change in field order, spacing or line ends fail. Lengths run from 0 to the
 * largest 64-bit value, and the heads that describe a file are tried with and without validators.
 */
#include "http/response_heads.hpp"

#include "http/error_response.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace ombrix::http;

// The largest value of 64 bits, 2^64 - 1. It does not fit a signed 64-bit integer, so a formatter
// that went through one would print a negative number.
constexpr std::uint64_t max_u64 = 18446744073709551615u;

// The date text and the number are the same moment, the number being seconds since 1970. The
// entity tag holds its own double quotes, so the formatters copy it as it is and add none.
const Validators validators{"Sun, 06 Nov 1994 08:49:37 GMT", "\"4d2-ae1b981c3a4d715-ae1b981c3a4d715-803-1e2b4\"",
                            784111777};

// The entity tag stays the same while the length goes from 1234 to 0 to the maximum: the head
// takes the validators as given and derives nothing from the length. A length of 0 still gets its
// Content-Length line.
TEST(FormatOkHead, ByteForByte)
{
    struct Case {
        std::string content_type;
        std::uint64_t length;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"text/html; charset=utf-8", 1234,
         "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 1234\r\n"
         "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nETag: \"4d2-ae1b981c3a4d715-ae1b981c3a4d715-803-1e2b4\"\r\n"
         "Cache-Control: no-cache\r\n"
         "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
        {"application/octet-stream", 0,
         "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 0\r\n"
         "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nETag: \"4d2-ae1b981c3a4d715-ae1b981c3a4d715-803-1e2b4\"\r\n"
         "Cache-Control: no-cache\r\n"
         "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
        {"image/png", max_u64,
         "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 18446744073709551615\r\n"
         "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nETag: \"4d2-ae1b981c3a4d715-ae1b981c3a4d715-803-1e2b4\"\r\n"
         "Cache-Control: no-cache\r\n"
         "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(format_ok_head(c.content_type, c.length, validators), c.expected);
    }
}

// Positions are inclusive and count from 0, so 0-9 is 10 bytes and the last position of a file is
// its length less one. The count is passed in beside the positions and goes to Content-Length,
// while the other three make up Content-Range.
TEST(FormatPartialHead, ByteForByte)
{
    struct Case {
        // In the order of the call below: bytes sent, first and last position, and the length of
        // the whole file. All four have one type, so a swapped pair would compile, and the row 10,
        // 0, 9, 100 has four different values to expose it.
        std::uint64_t count, first, last, length;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {10, 0, 9, 100,
         "HTTP/1.1 206 Partial Content\r\nContent-Type: text/csv; charset=utf-8\r\nContent-Length: 10\r\n"
         "Content-Range: bytes 0-9/100\r\n"
         "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nETag: \"4d2-ae1b981c3a4d715-ae1b981c3a4d715-803-1e2b4\"\r\n"
         "Cache-Control: no-cache\r\n"
         "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
        {1, 0, 0, 1,
         "HTTP/1.1 206 Partial Content\r\nContent-Type: text/csv; charset=utf-8\r\nContent-Length: 1\r\n"
         "Content-Range: bytes 0-0/1\r\n"
         "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nETag: \"4d2-ae1b981c3a4d715-ae1b981c3a4d715-803-1e2b4\"\r\n"
         "Cache-Control: no-cache\r\n"
         "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
        {1, max_u64 - 1, max_u64 - 1, max_u64,
         "HTTP/1.1 206 Partial Content\r\nContent-Type: text/csv; charset=utf-8\r\nContent-Length: 1\r\n"
         "Content-Range: bytes 18446744073709551614-18446744073709551614/18446744073709551615\r\n"
         "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nETag: \"4d2-ae1b981c3a4d715-ae1b981c3a4d715-803-1e2b4\"\r\n"
         "Cache-Control: no-cache\r\n"
         "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
        {max_u64, 0, max_u64 - 1, max_u64,
         "HTTP/1.1 206 Partial Content\r\nContent-Type: text/csv; charset=utf-8\r\n"
         "Content-Length: 18446744073709551615\r\n"
         "Content-Range: bytes 0-18446744073709551614/18446744073709551615\r\n"
         "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nETag: \"4d2-ae1b981c3a4d715-ae1b981c3a4d715-803-1e2b4\"\r\n"
         "Cache-Control: no-cache\r\n"
         "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
    };
    // The two rows near the limit cover both ends: the single last byte at max_u64 - 1, and the
    // whole file, whose count is max_u64 itself. A file one byte longer could not be expressed in
    // this type.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "-" + std::to_string(c.last) + "/" + std::to_string(c.length));
        EXPECT_EQ(format_partial_head("text/csv; charset=utf-8", c.count, c.first, c.last, c.length, validators),
                  c.expected);
    }
}

// A 304 has no body, and its head says nothing of one: no Content-Type, Content-Length or
// Accept-Ranges. What stays is what a cache needs to refresh its entry.
TEST(FormatNotModifiedHead, ByteForByte)
{
    EXPECT_EQ(format_not_modified_head(validators),
              "HTTP/1.1 304 Not Modified\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
              "ETag: \"4d2-ae1b981c3a4d715-ae1b981c3a4d715-803-1e2b4\"\r\nCache-Control: no-cache\r\n"
              "Connection: close\r\n\r\n");
    // "*" names a file without validators too: the 304 then carries the cache rule alone.
    EXPECT_EQ(format_not_modified_head({}),
              "HTTP/1.1 304 Not Modified\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
}

// A file written within the step of its stamps: no validator lines, the cache rule still there.
TEST(FormatHeads, WithoutValidators)
{
    // Empty braces make a Validators without values. Both of its lines must then disappear as a
    // whole, since an empty "ETag: " or "Last-Modified: " line would still be sent as a field.
    EXPECT_EQ(format_ok_head("text/csv; charset=utf-8", 3, {}),
              "HTTP/1.1 200 OK\r\nContent-Type: text/csv; charset=utf-8\r\nContent-Length: 3\r\n"
              "Cache-Control: no-cache\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(format_partial_head("text/csv; charset=utf-8", 1, 2, 2, 3, {}),
              "HTTP/1.1 206 Partial Content\r\nContent-Type: text/csv; charset=utf-8\r\nContent-Length: 1\r\n"
              "Content-Range: bytes 2-2/3\r\nCache-Control: no-cache\r\nAccept-Ranges: bytes\r\n"
              "Connection: close\r\n\r\n");
}

TEST(FormatUnsatisfiableHead, ByteForByte)
{
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {100, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */100\r\nContent-Length: 0\r\n"
              "Connection: close\r\n\r\n"},
        {0, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */0\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n"},
        {max_u64, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */18446744073709551615\r\n"
                  "Content-Length: 0\r\nConnection: close\r\n\r\n"},
    };
    for (const auto& [length, expected] : cases) {
        SCOPED_TRACE(length);
        EXPECT_EQ(format_unsatisfiable_head(length), expected);
    }
}

// The caller supplies the length of the body, and the formatter prints it unchecked: 404 appears
// with 13 and with 0. The two 403 rows share status and reason and differ by that length alone, 13
// for the plain refusal and 25 for the directory one. Unlike the file heads, these have no
// Cache-Control or Accept-Ranges line.
TEST(FormatErrorHead, ByteForByteForEachErrorResponse)
{
    struct Case {
        std::uint16_t status;
        std::string reason;
        std::uint64_t body_length;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {400, "Bad Request", 15,
         "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 15\r\n"
         "Connection: close\r\n\r\n"},
        {403, "Forbidden", 13,
         "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 13\r\n"
         "Connection: close\r\n\r\n"},
        {403, "Forbidden", 25,
         "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 25\r\n"
         "Connection: close\r\n\r\n"},
        {404, "Not Found", 13,
         "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 13\r\n"
         "Connection: close\r\n\r\n"},
        {405, "Method Not Allowed", 22,
         "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 22\r\n"
         "Connection: close\r\n\r\n"},
        {404, "Not Found", 0,
         "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 0\r\n"
         "Connection: close\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(format_error_head(c.status, c.reason, c.body_length), c.expected);
    }
}

// Ties the constants to the formatter. The length comes from the body's own size, so a reworded
// body changes both the number and the tail of the text, and the row fails until it is updated.
// For "400 bad request" that number is 15.
TEST(ErrorResponses, WholeResponseByteForByte)
{
    // Each fixed response as it goes on the wire: its head, then its body.
    const std::vector<std::pair<ErrorResponse, std::string>> cases = {
        {bad_request, "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 15\r\n"
                      "Connection: close\r\n\r\n400 bad request"},
        {forbidden, "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 13\r\n"
                    "Connection: close\r\n\r\n403 forbidden"},
        {forbidden_directory,
         "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 25\r\n"
         "Connection: close\r\n\r\n403 forbidden (directory)"},
        {not_found, "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 13\r\n"
                    "Connection: close\r\n\r\n404 not found"},
        {method_not_allowed,
         "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 22\r\n"
         "Connection: close\r\n\r\n405 method not allowed"},
    };
    for (const auto& [response, expected] : cases) {
        SCOPED_TRACE(response.body);
        // The head ends with the blank line, so the body can follow directly. No line end comes
        // after the body: one more byte would go beyond the announced Content-Length.
        EXPECT_EQ(format_error_head(response.status, response.reason, response.body.size()) +
                      std::string(response.body),
                  expected);
    }
}

} // namespace
