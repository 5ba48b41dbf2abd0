/*
 * Runs decide_reply on request heads built by hand, with lambdas in place of the file lookup and
 * the clock, so no real file or time is involved. decision_of boils each response down to a
 * Decision that can be compared with the expected one. The lambdas also note whether, when and
 * with which path they were called, because the tests pin the order of the steps as well as the
 * answers. The last test checks on its own the page rule that decides whether another site's link
 * may go on to the lookup.
 */
#include "http/answer/decide_reply.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decision_of.hpp"
#include "http/answer/conditional.hpp"
namespace {

using ombrix::http::ByteRange;
using ombrix::http::decide_reply;
using ombrix::http::FetchDest;
using ombrix::http::FetchMetadata;
using ombrix::http::FetchMode;
using ombrix::http::FetchSite;
using ombrix::http::FileBody;
using ombrix::http::HostName;
using ombrix::http::is_page_path;
using ombrix::http::parse_request_line;
using ombrix::http::RequestHead;
using ombrix::platform::PeerOwner;
using ombrix::resolve::Outcome;
using ombrix::resolve::request_path;
using ombrix::resolve::Resolution;
using ombrix::test::Decision;
using ombrix::test::decision_of;
using ombrix::test::field_of;
using ombrix::test::HeadOnly;
using ombrix::test::Reply;
using Status = RequestHead::Status;

// The clock of the decisions below: a day after the files' stamp of zeros.
constexpr std::int64_t a_day_in = 86'400'000'000'000;

// A request described by its differences from a plain one. Left alone, the defaults pass every
// check and get the whole file, so a table row names only the parts it wants to change.
struct Head {
    std::string request_line = "GET /a.csv HTTP/1.1\r\n";
    Status status = Status::complete;
    std::optional<std::string> range = {};
    HostName host = HostName::absent;
    FetchMetadata fetch = {};
    ombrix::http::Conditions conditions = {};

    // Turns the description into the RequestHead that decide_reply takes. The request line goes
    // through the real parser, so method and target are what the parser yields for that text.
    RequestHead make() const
    {
        RequestHead head;
        // Only a complete head has its line parsed; for other statuses method and target keep
        // RequestHead's own defaults. The parser's result is used without a check, so a row with
        // status complete must have a line that parses. That is why the one-word "HEAD" row sets
        // bad_request_line.
        if (status == Status::complete) {
            const auto words = parse_request_line(request_line);
            head.method = words->method;
            head.target = words->target;
        }
        head.status = status;
        head.range_value = range;
        head.host = host;
        head.fetch_metadata = fetch;
        head.conditions = conditions;
        return head;
    }
};

// The order of the decision: each row breaks one rule, with everything after it also broken
// where that can be shown, so that a rule checked too late changes the answer.
TEST(DecideReply, SettlesEachRequestInItsOrder)
{
    struct Case {
        std::string name;
        Head head;
        Outcome outcome; // what the target resolves to, if it is looked up
        // Length in bytes the lookup reports; the expected validators and the expected body size
        // are worked out from it too.
        std::uint64_t length;
        // An empty {} here is silence, which is what decision_of returns for status 0.
        Decision expected;
        // False demands that the answer was settled without asking for the file at all.
        bool looked_up;
    };
    // The five sets differ in as little as possible. The frame and the link share site and mode
    // and differ only in destination, yet for "/" the frame gets 403 and the link gets the viewer.
    const FetchMetadata other_site_script{FetchSite::cross_site, FetchMode::no_cors, FetchDest::other};
    const FetchMetadata other_port_fetch{FetchSite::same_site, FetchMode::cors, FetchDest::absent};
    const FetchMetadata other_site_frame{FetchSite::cross_site, FetchMode::navigate, FetchDest::other};
    const FetchMetadata other_site_link{FetchSite::cross_site, FetchMode::navigate, FetchDest::document};
    const FetchMetadata own_script{FetchSite::same_origin, FetchMode::no_cors, FetchDest::other};
    const HeadOnly no = HeadOnly::no, yes = HeadOnly::yes;
    // The tag starts with the length in hex, so 10 bytes give "a" and the four zeros come from the
    // stamp. The row with 11 bytes would be tagged "b-0-0-0-0", which is why the same condition no
    // longer matches there and the whole file is sent.
    const std::string current = "\"a-0-0-0-0\"";
    // Rows follow the order of the decision: silence, 400, 405, the refusals, the lookup's
    // outcome, then conditions and range. Where two rules apply, the earlier one must win:
    // "bytes=0-0" with a matching If-None-Match gives 304, not 206. An open range ends at the last
    // byte, so "bytes=5-" of 10 bytes is 5 to 9, while "bytes=10-" starts past the end and gives
    // 416.
    const std::vector<Case> cases = {
        {"unanswered head", {.status = Status::unanswered}, Outcome::file, 10, {}, false},
        {"fewer than two words",
         {.request_line = "HEAD\r\n", .status = Status::bad_request_line, .host = HostName::elsewhere},
         Outcome::file,
         10,
         {Reply::bad_request, no},
         false},
        // 405 before the refusals, and with its body even for a method that looks like HEAD.
        {"other method",
         {.request_line = "head / x\r\n", .host = HostName::elsewhere},
         Outcome::file,
         10,
         {Reply::method_not_allowed, no},
         false},
        {"POST from another site",
         {.request_line = "POST / x\r\n", .fetch = other_site_script},
         Outcome::file,
         10,
         {Reply::method_not_allowed, no},
         false},
        // The refusals come before the file is looked up: a missing file gets the same 403.
        {"Host elsewhere", {.host = HostName::elsewhere}, Outcome::not_found, 0, {Reply::forbidden, no}, false},
        {"Host elsewhere, HEAD",
         {.request_line = "HEAD /a.csv\r\n", .host = HostName::elsewhere},
         Outcome::file,
         10,
         {Reply::forbidden, yes},
         false},
        {"another site's script", {.fetch = other_site_script}, Outcome::file, 10, {Reply::forbidden, no}, false},
        {"another site's script, missing",
         {.fetch = other_site_script},
         Outcome::not_found,
         0,
         {Reply::forbidden, no},
         false},
        {"another port's fetch", {.fetch = other_port_fetch}, Outcome::directory, 0, {Reply::forbidden, no}, false},
        {"another site's frame of the viewer",
         {.request_line = "GET / x\r\n", .fetch = other_site_frame},
         Outcome::file,
         10,
         {Reply::forbidden, no},
         false},
        {"another site's link to a data file",
         {.fetch = other_site_link},
         Outcome::file,
         10,
         {Reply::forbidden, no},
         false},
        {"another site's link to the viewer",
         {.request_line = "GET / x\r\n", .fetch = other_site_link},
         Outcome::file,
         10,
         {Reply::whole_file, no},
         true},
        {"another site's link to a missing page",
         {.request_line = "GET /gone.html x\r\n", .fetch = other_site_link},
         Outcome::not_found,
         0,
         {Reply::not_found, no},
         true},
        // Then the file.
        {"outside the root", {.request_line = "GET /../a x\r\n"}, Outcome::refused, 0, {Reply::forbidden, no}, true},
        {"missing", {.fetch = own_script}, Outcome::not_found, 0, {Reply::not_found, no}, true},
        {"missing, HEAD", {.request_line = "HEAD /a.csv\r\n"}, Outcome::not_found, 0, {Reply::not_found, yes}, true},
        {"not describable", {}, Outcome::metadata_failure, 0, {}, true},
        {"directory", {.range = "bytes=0-0"}, Outcome::directory, 0, {Reply::forbidden_directory, no}, true},
        {"file", {}, Outcome::file, 10, {Reply::whole_file, no}, true},
        {"file, HEAD", {.request_line = "HEAD /a.csv\r\n"}, Outcome::file, 10, {Reply::whole_file, yes}, true},
        {"range", {.range = "bytes=2-4"}, Outcome::file, 10, {Reply::partial_file, no, ByteRange{2, 4}}, true},
        {"range clipped, HEAD",
         {.request_line = "HEAD /a.csv\r\n", .range = "bytes=5-"},
         Outcome::file,
         10,
         {Reply::partial_file, yes, ByteRange{5, 9}},
         true},
        {"range past the end", {.range = "bytes=10-"}, Outcome::file, 10, {Reply::unsatisfiable_range, no}, true},
        {"empty range", {.range = ""}, Outcome::file, 10, {Reply::unsatisfiable_range, no}, true},
        {"range of an empty file", {.range = "bytes=0-"}, Outcome::file, 0, {Reply::unsatisfiable_range, no}, true},
        // The conditions, once there is a file: the files here are 10 bytes from 1970 with a
        // stamp of zeros, tagged "a-0-0-0-0".
        {"current copy",
         {.conditions = {.if_none_match = current}},
         Outcome::file,
         10,
         {Reply::not_modified, no},
         true},
        {"current copy, HEAD",
         {.request_line = "HEAD /a.csv\r\n", .conditions = {.if_none_match = current}},
         Outcome::file,
         10,
         {Reply::not_modified, no}, // no body to leave out
         true},
        {"current copy of a range",
         {.range = "bytes=0-0", .conditions = {.if_none_match = current}},
         Outcome::file,
         10,
         {Reply::not_modified, no},
         true},
        {"copy of another length",
         {.conditions = {.if_none_match = current}},
         Outcome::file,
         11,
         {Reply::whole_file, no},
         true},
        {"copy as old as the file",
         {.conditions = {.if_modified_since = "Thu, 01 Jan 1970 00:00:00 GMT"}},
         Outcome::file,
         10,
         {Reply::not_modified, no},
         true},
        {"range of this version",
         {.range = "bytes=2-4", .conditions = {.if_range = current}},
         Outcome::file,
         10,
         {Reply::partial_file, no, ByteRange{2, 4}},
         true},
        {"range of another version",
         {.range = "bytes=2-4", .conditions = {.if_range = "\"other\""}},
         Outcome::file,
         10,
         {Reply::whole_file, no},
         true},
        // The range is set aside with its version, so it is not judged: 200, not 416.
        {"bad range of another version",
         {.range = "bytes=20-", .conditions = {.if_range = "\"other\""}},
         Outcome::file,
         10,
         {Reply::whole_file, no},
         true},
        {"bad range of this version",
         {.range = "bytes=20-", .conditions = {.if_range = current}},
         Outcome::file,
         10,
         {Reply::unsatisfiable_range, no},
         true},
        // Every other answer stays as it was.
        {"missing, with a condition",
         {.conditions = {.if_none_match = "*"}},
         Outcome::not_found,
         0,
         {Reply::not_found, no},
         true},
        {"directory, with a condition",
         {.conditions = {.if_none_match = "*"}},
         Outcome::directory,
         0,
         {Reply::forbidden_directory, no},
         true},
        {"refused, with a condition",
         {.host = HostName::elsewhere, .conditions = {.if_none_match = "*"}},
         Outcome::file,
         10,
         {Reply::forbidden, no},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RequestHead head = c.head.make();
        bool looked_up = false;
        // The peer is the user's own in each call, so no row here depends on who owns the
        // connection.
        const auto answer = decide_reply(
            head, PeerOwner::own_user,
            [&](std::string_view) {
                looked_up = true;
                // The stamp is left at its default, which has to agree with the {} given to
                // validators_of below.
                return Resolution{.outcome = c.outcome, .length = c.length};
            },
            [] { return a_day_in; });
        EXPECT_EQ(decision_of(answer), c.expected);
        // Checked in both directions: a lookup that should not have happened fails the row just as
        // a missing one does.
        EXPECT_EQ(looked_up, c.looked_up);
        // A file's answers carry the validators the decision was made on; no other answer has them.
        const Reply reply = c.expected.reply;
        // 416 is left out on purpose: although a file was found, that answer is expected to carry
        // neither field.
        const bool named = reply == Reply::whole_file || reply == Reply::partial_file || reply == Reply::not_modified;
        // Computed afresh from the same length, stamp and clock that decide_reply was given, so a
        // response built from other values shows up as a difference.
        const auto validators = ombrix::http::validators_of(c.length, {}, a_day_in);
        // field_of returns an empty string for a field that is not there, so comparing with "" is
        // how absence is tested.
        EXPECT_EQ(field_of(answer, "Last-Modified"), named ? validators.last_modified : "");
        EXPECT_EQ(field_of(answer, "ETag"), named ? validators.entity_tag : "");
        // The body read from the file is the range decided, or the whole file.
        if (const auto* body = std::get_if<FileBody>(&answer.body)) {
            // Reached only when the response holds a FileBody, so HEAD answers, 304 and errors
            // skip these checks. For the range 2 to 4 the body must start at offset 2 and count 3
            // bytes, as both ends are included; a whole file starts at 0 and counts its full
            // length.
            const bool range = reply == Reply::partial_file;
            EXPECT_EQ(body->offset, range ? c.expected.range.first : 0);
            EXPECT_EQ(body->count, range ? c.expected.range.byte_count() : c.length);
        }
    }
}

// The clock is read with the file: a file written within the step of its stamps has no
// validators, so the tag it would have matches nothing and keeps no range, while "*" still does.
TEST(DecideReply, ReadsTheClockAfterTheFile)
{
    // Both times in the stamp are a_day_in, so each clock value below is simply that moment plus
    // the file's age.
    const ombrix::platform::FileStamp stamp{a_day_in, a_day_in, 1, 2};
    // Taken at an age of exactly two seconds, the youngest at which the rows below expect a tag.
    const std::string tag = ombrix::http::validators_of(10, stamp, a_day_in + 2'000'000'000).entity_tag;
    // With an empty tag the conditions below would test nothing, so the test stops here instead of
    // going on.
    ASSERT_FALSE(tag.empty());
    struct Case {
        Head head;
        std::int64_t now;
        Reply expected;
    };
    // The limit is two seconds, inclusive: at 2'000'000'000 ns the tag matches and gives 304, one
    // nanosecond earlier there is no tag to match and the file is sent whole. For If-Range the
    // same lack of a tag drops the range, so 206 becomes 200.
    const std::vector<Case> cases = {
        {{.conditions = {.if_none_match = tag}}, a_day_in + 2'000'000'000, Reply::not_modified},
        {{.conditions = {.if_none_match = tag}}, a_day_in + 1'999'999'999, Reply::whole_file},
        {{.conditions = {.if_none_match = "*"}}, a_day_in, Reply::not_modified},
        {{.range = "bytes=0-0", .conditions = {.if_range = tag}}, a_day_in + 2'000'000'000, Reply::partial_file},
        {{.range = "bytes=0-0", .conditions = {.if_range = tag}}, a_day_in + 1'000'000'000, Reply::whole_file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        bool opened = false;
        const auto answer = decide_reply(
            c.head.make(), PeerOwner::own_user,
            [&](std::string_view) {
                opened = true;
                return Resolution{.outcome = Outcome::file, .length = 10, .stamp = stamp};
            },
            [&] {
                // Evaluated at the moment the clock is read, so it fails if decide_reply asks for
                // the time before the lookup has run.
                EXPECT_TRUE(opened);
                return c.now;
            });
        EXPECT_EQ(decision_of(answer).reply, c.expected);
        // Holds for each kind of answer in the table, including the "*" row, which gets its 304
        // without an ETag.
        EXPECT_EQ(!field_of(answer, "ETag").empty(), c.now >= a_day_in + 2'000'000'000);
    }
}

// The target is decoded once: the path judged as a page or not is the path opened, so an
// escaped name is a page exactly when the file it opens is one.
TEST(DecideReply, OpensThePathItJudged)
{
    struct Case {
        std::string target;
        std::optional<std::string> opened; // nothing when the open must not happen
    };
    // The query and fragment are cut off before the name is judged, so ".html" in "?x=.html" does
    // not count. "/%2541.html" shows the single decoding: %25 becomes "%", leaving "%41.html",
    // where a second pass would give "A.html".
    const std::vector<Case> cases = {
        {"/", "ombrix.html"},
        {"//?view=1#top", "ombrix.html"},
        {"/ombrix%2Ehtml", "ombrix.html"},
        {"/sub/page%2EHTM?x=1", "sub/page.HTM"},
        {"/%2541.html", "%41.html"},
        // Not pages: another site's link to them is refused unopened.
        {"/a.csv?x=.html", {}},
        {"/page%2Ehtml%2Ecsv", {}},
        {"/sub/", {}},
    };
    // A link from another site is let through for pages only, so the reply reveals how the path
    // was judged.
    const FetchMetadata other_site_link{FetchSite::cross_site, FetchMode::navigate, FetchDest::document};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const RequestHead head =
            Head{.request_line = "GET " + c.target + " HTTP/1.1\r\n", .fetch = other_site_link}.make();
        // Stays empty unless the lookup runs, so one comparison covers both whether a file was
        // opened and which.
        std::optional<std::string> opened;
        // No clock is passed, so the default one is used; these requests carry no conditions, so
        // the time cannot change the reply.
        const auto answer = decide_reply(head, PeerOwner::own_user, [&](std::string_view path) {
            opened = std::string(path);
            return Resolution{.outcome = Outcome::file, .length = 1};
        });
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(decision_of(answer).reply, c.opened ? Reply::whole_file : Reply::forbidden);
    }
}

// Chains request_path and is_page_path, so a target is judged by its resolved name. An empty
// target counts as the viewer's page, letter case in the extension is ignored, and only the last
// extension matters: "/ombrix.html.csv" is no page.
TEST(IsPagePath, ByTheNameTheTargetResolvesTo)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/", true},
        {"", true},
        {"//?view=1", true},
        {"/#top", true},
        {"/ombrix.html", true},
        {"/sub/other.HTM", true},
        {"/page%2Ehtml", true},
        {"/data/rainfall.csv", false},
        {"/rainsum.wasm", false},
        {"/fonts/ombrix-segments.woff", false},
        {"/ombrix.html.csv", false},
        {"/sub/", false},
        {"/a.csv?x=.html", false},
    };
    for (const auto& [target, page] : cases) {
        SCOPED_TRACE(target);
        EXPECT_EQ(is_page_path(request_path(target)), page);
    }
}

} // namespace
