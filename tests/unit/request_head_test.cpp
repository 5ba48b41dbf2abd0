/*
 * Scripted lines are fed to read_request_head one at a time, and the resulting RequestHead is
 * compared with what each script should yield. The reader also counts the lines it handed out,
 * which shows where reading stopped. Lines whose content matters are held to a length cap and must
 * be UTF-8, while others may be of any length and hold any bytes. A head ends as complete, as
 * bad_request_line, or as unanswered after a read failure, an overlong line or bad bytes. The last
 * test follows a finished head through copies and moves.
 */
#include "http/request/request_head.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "result.hpp"

namespace {

using ombrix::Result;
using ombrix::http::FetchDest;
using ombrix::http::FetchMetadata;
using ombrix::http::FetchMode;
using ombrix::http::FetchSite;
using ombrix::http::header_line_cap;
using ombrix::http::HostName;
using ombrix::http::read_request_head;
using ombrix::http::request_line_cap;
using ombrix::http::RequestHead;
using Status = RequestHead::Status;

// `before`, `count` copies of `fill`, then `after`, built by appending: GCC 12 misreads a
// literal added to a temporary string as an overlapping copy (-Wrestrict) where it inlines it.
std::string padded(std::string_view before, std::size_t count, char fill, std::string_view after = "")
{
    std::string text(before);
    text.append(count, fill);
    text.append(after);
    return text;
}

// Hands out the given lines, then the end of the stream; or a failure in place of line `fail_at`.
struct ScriptedReader {
    std::vector<std::string> lines;
    // Lies beyond the length of the scripts used here, so a reader fails only where a case sets a
    // smaller index.
    std::size_t fail_at = 1000;
    // Both the index of the next line and the number of lines handed out so far, which the tests
    // read back afterwards.
    std::size_t next = 0;

    // Appends at most keep bytes to text but returns the length of the whole line, so a caller can
    // tell that a line was cut. With keep 4, "GET / x\r\n" adds "GET " and returns 9.
    Result<std::size_t> next_line(std::string& text, std::size_t keep)
    {
        if (next == fail_at) return std::unexpected(std::make_error_code(std::errc::connection_reset));
        // Zero means the end of the stream. Even a blank line has a length of 2 because of its
        // "\r\n", so the two cannot be confused.
        if (next >= lines.size()) return 0;
        text += lines[next].substr(0, keep);
        return lines[next++].size();
    }
};

TEST(ReadRequestHead, DecidesWhatTheHandlerAnswers)
{
    struct Case {
        std::string name;
        ScriptedReader reader;
        Status status;
        std::string method = {};
        std::string target = {};
        // Empty when the head has no Range line; otherwise the value without its name, surrounding
        // blanks and line ending.
        std::optional<std::string> range = {};
        // Elsewhere outweighs loopback in either order, unlike Range and the fetch metadata, where
        // the last line wins.
        HostName host = HostName::absent;
        std::size_t lines_read = 0; // how far the head was read
        // A value that is not recognised still replaces an earlier one: mode cors followed by x
        // ends as absent. An unlisted destination such as embed becomes other, which differs from
        // absent.
        FetchMetadata fetch = {};
    };
    using Lines = std::vector<std::string>;
    constexpr HostName absent = HostName::absent, loopback = HostName::loopback, elsewhere = HostName::elsewhere;
    // The caps count the whole line with its ending. "GET /" is 5 bytes and "\r\n" is 2, so a fill
    // of request_line_cap - 7 lands exactly on the cap and - 6 goes one over. For "Range: " the
    // sum is 7 + 2, hence - 9 and - 8. In the plain case the count is 2: reading stops at the
    // blank line and leaves the body in the reader.
    const std::vector<Case> cases = {
        {"plain", {Lines{"GET /a HTTP/1.1\r\n", "\r\n", "body"}}, Status::complete, "GET", "/a", {}, absent, 2},
        {"end of stream for an empty line",
         {Lines{"GET /a\r\n", "Range: bytes=1-2"}},
         Status::complete,
         "GET",
         "/a",
         "bytes=1-2",
         absent,
         2},
        {"last Range wins",
         {Lines{"GET / x\r\n", "Range: 1\r\n", "range:2\r\n", "\r\n"}},
         Status::complete,
         "GET",
         "/",
         "2",
         absent,
         4},
        {"loopback Host",
         {Lines{"GET / x\r\n", "Host: localhost:8080\r\n", "\r\n"}},
         Status::complete,
         "GET",
         "/",
         {},
         loopback,
         3},
        {"Host elsewhere",
         {Lines{"GET / x\r\n", "Host: example.com\r\n", "\r\n"}},
         Status::complete,
         "GET",
         "/",
         {},
         elsewhere,
         3},
        // One line that names another machine is enough, whichever comes last.
        {"Host elsewhere, then loopback",
         {Lines{"GET / x\r\n", "Host: example.com\r\n", "Host: localhost\r\n", "\r\n"}},
         Status::complete,
         "GET",
         "/",
         {},
         elsewhere,
         4},
        {"Host loopback, then elsewhere",
         {Lines{"GET / x\r\n", "Host: 127.0.0.1\r\n", "Host: example.com\r\n", "\r\n"}},
         Status::complete,
         "GET",
         "/",
         {},
         elsewhere,
         4},
        {"fetch metadata",
         {Lines{"GET / x\r\n", "Sec-Fetch-Site: cross-site\r\n", "sec-fetch-mode: navigate\r\n",
                "SEC-FETCH-DEST: embed\r\n", "\r\n"}},
         Status::complete,
         "GET",
         "/",
         {},
         absent,
         5,
         {FetchSite::cross_site, FetchMode::navigate, FetchDest::other}},
        {"last fetch metadata line wins",
         {Lines{"GET / x\r\n", "Sec-Fetch-Site: cross-site\r\n", "Sec-Fetch-Mode: cors\r\n",
                "Sec-Fetch-Dest: object\r\n", "Sec-Fetch-Site: same-origin\r\n", "Sec-Fetch-Mode: x\r\n",
                "Sec-Fetch-Dest: document\r\n", "\r\n"}},
         Status::complete,
         "GET",
         "/",
         {},
         absent,
         8,
         {FetchSite::same_origin, FetchMode::absent, FetchDest::document}},
        {"fetch metadata not UTF-8",
         {Lines{"GET / x\r\n", "Sec-Fetch-Mode: no-cors\xFF\r\n", "\r\n"}},
         Status::unanswered,
         "",
         "",
         {},
         absent,
         2},
        {"raw cookie skipped",
         {Lines{"GET / x\r\n", "Cookie: pref=caf\xE9\r\n", "Range: bytes=0-0\r\n", "\r\n"}},
         Status::complete,
         "GET",
         "/",
         "bytes=0-0",
         absent,
         4},
        // Lines the server uses are kept up to their caps; other lines pass unheld, however long.
        {"request line at its cap",
         {Lines{padded("GET /", request_line_cap - 7, 'a', "\r\n"), "\r\n"}},
         Status::complete,
         "GET",
         padded("/", request_line_cap - 7, 'a'),
         {},
         absent,
         2},
        {"request line past its cap",
         {Lines{padded("GET /", request_line_cap - 6, 'a', "\r\n"), "\r\n"}},
         Status::unanswered,
         "",
         "",
         {},
         absent,
         1},
        {"Range line at its cap",
         {Lines{"GET / x\r\n", padded("Range: ", header_line_cap - 9, 'r', "\r\n"), "\r\n"}},
         Status::complete,
         "GET",
         "/",
         std::string(header_line_cap - 9, 'r'),
         absent,
         3},
        {"Range line past its cap",
         {Lines{"GET / x\r\n", padded("Range: ", header_line_cap - 8, 'r', "\r\n"), "\r\n"}},
         Status::unanswered,
         "",
         "",
         {},
         absent,
         2},
        {"Host line past its cap",
         {Lines{"GET / x\r\n", padded("Host: ", header_line_cap, 'h', "\r\n"), "\r\n"}},
         Status::unanswered,
         "",
         "",
         {},
         absent,
         2},
        {"long unused lines skipped",
         {Lines{"GET / x\r\n", padded("Cookie: ", 10 * header_line_cap, 'c', "\r\n"),
                padded("", header_line_cap + 1, ' ', "Range: 1\r\n"), "Range: 2\r\n", "\r\n"}},
         Status::complete,
         "GET",
         "/",
         "2",
         absent,
         5},
        {"method judged later", {Lines{"get / x\r\n", "\r\n"}}, Status::complete, "get", "/", {}, absent, 2},
        // Fewer than two words: 400, and the headers are left unread.
        {"one word",
         {Lines{"GET\r\n", "Range: bytes=0-0\r\n", "\r\n"}},
         Status::bad_request_line,
         "",
         "",
         {},
         absent,
         1},
        {"empty line", {Lines{"\r\n", "\r\n"}}, Status::bad_request_line, "", "", {}, absent, 1},
        // No answer at all.
        {"nothing", {Lines{}}, Status::unanswered, "", "", {}, absent, 0},
        {"request line fails", {Lines{"GET / x\r\n"}, 0}, Status::unanswered, "", "", {}, absent, 0},
        {"header line fails", {Lines{"GET / x\r\n", "A: b\r\n", "\r\n"}, 1}, Status::unanswered, "", "", {}, absent, 1},
        {"request line not UTF-8", {Lines{"GET /caf\xE9 x\r\n", "\r\n"}}, Status::unanswered, "", "", {}, absent, 1},
        {"Range not UTF-8",
         {Lines{"GET / x\r\n", "Range: \xFF\r\n", "\r\n"}},
         Status::unanswered,
         "",
         "",
         {},
         absent,
         2},
        {"Host not UTF-8", {Lines{"GET / x\r\n", "Host: \xFF\r\n", "\r\n"}}, Status::unanswered, "", "", {}, absent, 2},
    };
    // Copied and not bound by reference, because reading advances the reader inside the case and
    // the table is const.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        const RequestHead head = read_request_head(c.reader);
        EXPECT_EQ(head.status, c.status);
        EXPECT_EQ(c.reader.next, c.lines_read);
        // Compared for each status: a head that is not complete must have no words, even when its
        // request line was read well and a later header spoiled it.
        EXPECT_EQ(head.method, c.method);
        EXPECT_EQ(head.target, c.target);
        // The remaining fields are pinned down only for a complete head.
        if (head.status != Status::complete) continue;
        EXPECT_EQ(head.range_value, c.range);
        EXPECT_EQ(head.host, c.host);
        EXPECT_EQ(head.fetch_metadata, c.fetch);
    }
}

// The condition lines are kept as Range is: each trimmed, the last of its name winning, held to
// the header line cap, and one that is not UTF-8 leaves the request unanswered.
TEST(ReadRequestHead, KeepsTheConditionLines)
{
    using ombrix::http::Conditions;
    using Lines = std::vector<std::string>;
    // Conditions are filled by position or by name. The row with all three shows the order:
    // if_none_match, if_modified_since, if_range.
    struct Case {
        std::string name;
        Lines lines;
        Status status;
        Conditions conditions;
    };
    // The fill alone is as long as the cap, so with 16 bytes before it and 3 after it the line is
    // 19 over.
    const std::string long_tag = padded("If-None-Match: \"", header_line_cap, 'a', "\"\r\n");
    // Trimming takes the blanks around a value but leaves the quotes, which belong to the tag. An
    // If-Range line with nothing after the colon gives an empty string, not an absent value. The
    // If-Match row carries a byte that would spoil a line in use, so its complete status shows
    // that the line is passed over.
    const std::vector<Case> cases = {
        {"none", {"GET / x\r\n", "\r\n"}, Status::complete, {}},
        {"each",
         {"GET / x\r\n", "If-None-Match:  \"a\" \r\n", "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n",
          "If-Range: \"b\"\r\n", "\r\n"},
         Status::complete,
         {"\"a\"", "Sun, 06 Nov 1994 08:49:37 GMT", "\"b\""}},
        {"the last wins",
         {"GET / x\r\n", "If-None-Match: \"a\"\r\n", "if-none-match: \"b\"\r\n", "\r\n"},
         Status::complete,
         {.if_none_match = "\"b\""}},
        {"empty counts as present", {"GET / x\r\n", "If-Range:\r\n", "\r\n"}, Status::complete, {.if_range = ""}},
        {"past the cap", {"GET / x\r\n", long_tag, "\r\n"}, Status::unanswered, {}},
        {"not UTF-8", {"GET / x\r\n", "If-None-Match: \"\xFF\"\r\n", "\r\n"}, Status::unanswered, {}},
        {"If-Match is not read", {"GET / x\r\n", "If-Match: \"\xFF\"\r\n", "\r\n"}, Status::complete, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the lines are given, so fail_at and next keep their defaults and each case starts
        // at its first line.
        ScriptedReader reader{c.lines};
        const RequestHead head = read_request_head(reader);
        EXPECT_EQ(head.status, c.status);
        if (head.status == Status::complete) {
            EXPECT_EQ(head.conditions, c.conditions);
        }
    }
}

// The head is read by a helper whose locals are gone when it returns, then copied and moved,
// and the head it came from is given another request: the words must still be the first
// request's. A short line lives inside the string object itself, so a view kept across a copy
// or a move would now read the other request.
TEST(ReadRequestHead, OwnsItsWordsWhereverTheHeadGoes)
{
    // Both the line and the reader with its script end with this call, so a head that merely
    // pointed into them would be left dangling.
    const auto read_in_helper = [](std::string line) {
        ScriptedReader reader{{std::move(line), "\r\n"}};
        return read_request_head(reader);
    };
    struct Case {
        std::string method;
        std::string target;
        std::string other_line;
    };
    // The two rows cover both ways a string can store its text: "/a" is short enough to sit inside
    // the object, while the target of 301 characters needs separate storage. Each replacement line
    // has a target of the same length with other characters, so reused storage would show up as
    // wrong text.
    const std::vector<Case> cases = {
        {"GET", "/a", "PUT /b\r\n"},
        {"HEAD", padded("/", 300, 'x'), padded("POST /", 300, 'y', "\r\n")},
    };
    for (const Case& c : cases) {
        const std::string line = c.method + " " + c.target + "\r\n";
        SCOPED_TRACE(line);
        RequestHead original = read_in_helper(line);
        const RequestHead copied = original;
        RequestHead moved = std::move(original);
        RequestHead assigned;
        assigned = moved;
        // Must come after the copy, the move and the assignment. It puts the second request into
        // the object the others came from, so any view still tied to it would now show the wrong
        // words.
        original = read_in_helper(c.other_line);
        // The original is left out because it now holds the second request.
        const RequestHead* heads[] = {&copied, &moved, &assigned};
        for (const RequestHead* head : heads) {
            EXPECT_EQ(head->status, Status::complete);
            EXPECT_EQ(head->method, c.method);
            EXPECT_EQ(head->target, c.target);
        }
    }
}

} // namespace
