/*
 * Checks the bytes of a response built as data first and turned into text last. A Response carries
 * status, reason, fields and body, and format_head writes all but the body, adding the closing
 * Connection line itself. The middle test goes through the whole decision: a request head made by
 * hand and a resolution made by hand enter decide_from_resolution together with a chosen time, and
 * the result is formatted. No file is opened and no clock is read, so the outcome depends on the
 * table alone. The last test does the same for the fixed error texts.
 */
#include "http/response/response.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/answer/conditional.hpp"
#include "http/answer/decide_reply.hpp"

namespace {

using namespace ombrix::http;
using ombrix::resolve::Outcome;
using ombrix::resolve::Resolution;

// 2^64 - 1, the largest length the type can hold. The last byte of such a file is at
// 18446744073709551614, which the range rows below ask for.
constexpr std::uint64_t max_u64 = 18446744073709551615u;

// Fields are written as they were given: the order B, A, B is kept, the repeated name is neither
// merged nor dropped, and an empty value leaves "A: " with its space. The body "body" does not
// appear, and no Content-Length is worked out from it, so whoever builds the Response has to add
// that field. A Response without fields still gets its Connection line.
TEST(FormatHead, StatusLineFieldsInOrderThenConnectionCloseOnce)
{
    EXPECT_EQ(format_head({304, "Not Modified"}), "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(format_head({200, "OK", {{"B", "2"}, {"A", ""}, {"B", "1"}}, "body"}),
              "HTTP/1.1 200 OK\r\nB: 2\r\nA: \r\nB: 1\r\nConnection: close\r\n\r\n");
}

// Every head the server writes, byte for byte, as the decision builds it. "{V}" stands for the
// file's cache lines: its validators, Last-Modified then ETag, whose values their own tests check,
// and "Cache-Control: no-cache"; a file too fresh for validators has the last alone.
TEST(DecidedHeads, ByteForByte)
{
    struct Case {
        std::string request_line;
        // Empty when the request has no Range header, which is not the same as a header with an
        // odd value: "x" leads to a 416 here, even for HEAD.
        std::optional<std::string> range;
        // The content type follows this path and not the target. Every row asks for "/", yet
        // "/site/a.png" gives image/png and "/site/x", with no extension, gives
        // application/octet-stream.
        std::string joined_path;
        std::uint64_t length;
        std::string expected;
        bool fresh = false; // written within the step of its stamps: no validators yet
    };
    // The ranges sit on their edges. "bytes=-1" means the last byte, which in a file of length 1
    // is 0-0. "bytes=100-" on 100 bytes starts one past the last position, 99, and gets a 416, as
    // does "bytes=0-" on an empty file, where no position exists. "bytes=0-" on the largest file
    // must count max_u64 bytes without overflow.
    const std::vector<Case> cases = {
        {"GET / x",
         {},
         "/site/ombrix.html",
         1234,
         "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 1234\r\n{V}"
         "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
        {"HEAD / x",
         {},
         "/site/x",
         0,
         "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 0\r\n{V}"
         "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
        {"GET / x",
         {},
         "/site/a.png",
         max_u64,
         "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 18446744073709551615\r\n{V}"
         "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
        {"GET / x", "bytes=0-9", "/site/a.csv", 100,
         "HTTP/1.1 206 Partial Content\r\nContent-Type: text/csv; charset=utf-8\r\nContent-Length: 10\r\n"
         "Content-Range: bytes 0-9/100\r\n{V}Accept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
        {"GET / x", "bytes=-1", "/site/a.csv", 1,
         "HTTP/1.1 206 Partial Content\r\nContent-Type: text/csv; charset=utf-8\r\nContent-Length: 1\r\n"
         "Content-Range: bytes 0-0/1\r\n{V}Accept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
        {"GET / x", "bytes=18446744073709551614-", "/site/a.csv", max_u64,
         "HTTP/1.1 206 Partial Content\r\nContent-Type: text/csv; charset=utf-8\r\nContent-Length: 1\r\n"
         "Content-Range: bytes 18446744073709551614-18446744073709551614/18446744073709551615\r\n{V}"
         "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
        {"GET / x", "bytes=0-", "/site/a.csv", max_u64,
         "HTTP/1.1 206 Partial Content\r\nContent-Type: text/csv; charset=utf-8\r\n"
         "Content-Length: 18446744073709551615\r\n"
         "Content-Range: bytes 0-18446744073709551614/18446744073709551615\r\n{V}"
         "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
        {"GET / x", "bytes=100-", "/site/a.csv", 100,
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */100\r\nContent-Length: 0\r\n"
         "Connection: close\r\n\r\n"},
        {"GET / x", "bytes=0-", "/site/a.csv", 0,
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */0\r\nContent-Length: 0\r\n"
         "Connection: close\r\n\r\n"},
        {"HEAD / x", "x", "/site/a.csv", max_u64,
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */18446744073709551615\r\n"
         "Content-Length: 0\r\nConnection: close\r\n\r\n"},
        {"GET / x",
         {},
         "/site/a.csv",
         3,
         "HTTP/1.1 200 OK\r\nContent-Type: text/csv; charset=utf-8\r\nContent-Length: 3\r\n{V}"
         "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n",
         true},
        {"GET / x", "bytes=2-2", "/site/a.csv", 3,
         "HTTP/1.1 206 Partial Content\r\nContent-Type: text/csv; charset=utf-8\r\nContent-Length: 1\r\n"
         "Content-Range: bytes 2-2/3\r\n{V}Accept-Ranges: bytes\r\nConnection: close\r\n\r\n",
         true},
    };
    // The two long numbers are times in nanoseconds, within the second 784111777 and one
    // nanosecond apart.
    const ombrix::platform::FileStamp stamp{784111777123456789, 784111777123456790, 0x803, 0x1e2b4};
    // A day is 86,400 s, so 86'400'000'000'000 ns. Both times are measured from the change time of
    // the stamp: a day after it the validators are given out, one second after it they are still
    // held back.
    const std::int64_t a_day_later = stamp.changed_ns + 86'400'000'000'000,
                       a_second_later = stamp.changed_ns + 1'000'000'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request_line + " " + c.range.value_or("") + " of " + std::to_string(c.length));
        // Filled in directly, without reading header lines. Rows must have at least two words in
        // their request line, since the parsed result is used without a test for an empty one.
        RequestHead head;
        head.status = RequestHead::Status::complete;
        const auto words = parse_request_line(c.request_line);
        head.method = words->method;
        head.target = words->target;
        head.range_value = c.range;
        const std::int64_t now = c.fresh ? a_second_later : a_day_later;
        // The empty braces stand for the file handle: the decision needs the length, path and
        // stamp, not an open file. Passing the time in keeps the fresh rows from depending on when
        // the test runs.
        const Response response =
            decide_from_resolution(head, Resolution{Outcome::file, {}, c.length, c.joined_path, stamp}, now);
        // Built from the same length, stamp and time as the decision, so its values are those the
        // response must show.
        const Validators validators = validators_of(c.length, stamp, now);
        // Guards the table itself: if the chosen times no longer fell on the two sides of the
        // limit, the fresh rows would test the same thing as the others.
        ASSERT_EQ(validators.known(), !c.fresh);
        const std::string lines =
            c.fresh ? "" : "Last-Modified: " + validators.last_modified + "\r\nETag: " + validators.entity_tag + "\r\n";
        std::string expected = c.expected;
        // The 416 rows have no marker and are compared as they stand. Elsewhere the three
        // characters of "{V}" give way to the cache lines, and for a fresh file that is
        // Cache-Control alone.
        if (std::size_t at = expected.find("{V}"); at != std::string::npos)
            expected.replace(at, 3, lines + "Cache-Control: no-cache\r\n");
        EXPECT_EQ(format_head(response), expected);
    }

    // 304: the cache lines, and nothing else; "*" names a file without validators too.
    RequestHead head;
    head.status = RequestHead::Status::complete;
    head.method = "GET";
    // Length 5, this stamp and this time come back in the call below. The tag sent by the client
    // then equals the file's current one, and the answer is 304 instead of 200.
    const Validators validators = validators_of(5, stamp, a_day_later);
    head.conditions.if_none_match = validators.entity_tag;
    EXPECT_EQ(
        format_head(decide_from_resolution(head, Resolution{Outcome::file, {}, 5, "/site/a.csv", stamp}, a_day_later)),
        "HTTP/1.1 304 Not Modified\r\nLast-Modified: " + validators.last_modified +
            "\r\nETag: " + validators.entity_tag + "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
    // The time is now one second after the change, so the file has no tag to compare with. "*"
    // matches because the file exists, and the 304 leaves out both validator lines.
    head.conditions.if_none_match = "*";
    EXPECT_EQ(format_head(
                  decide_from_resolution(head, Resolution{Outcome::file, {}, 5, "/site/a.csv", stamp}, a_second_later)),
              "HTTP/1.1 304 Not Modified\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
}

// text_response gets no length, so the Content-Length in the expected text, such as 25 for the
// directory refusal, has to come from the body it was given.
TEST(ErrorResponses, WholeResponseByteForByte)
{
    // Each fixed response as it goes on the wire: its head, then its body.
    const std::vector<std::pair<ErrorText, std::string>> cases = {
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
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.body);
        const Response response = text_response(text.status, text.reason, text.body);
        // The body is a variant. std::get throws if it holds something other than a text view, so
        // the test also fails when text_response stores its body in another form.
        EXPECT_EQ(format_head(response) + std::string(std::get<std::string_view>(response.body)), expected);
    }
}

} // namespace
