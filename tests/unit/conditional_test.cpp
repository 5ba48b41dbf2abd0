#include "http/answer/conditional.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ombrix::http;

// A file last written at Sun, 06 Nov 1994 08:49:37.5 GMT, served a day later.
constexpr std::int64_t a_day_later = 784198177'600'000'000;
const Validators current =
    validators_of(10, {784111777'500'000'000, 784111777'600'000'000, 0x803, 0x1e2b4}, a_day_later);
const std::string tag = current.entity_tag;

TEST(ValidatorsOf, DateOfTheWholeSecondAndTagOfEveryField)
{
    EXPECT_EQ(current.last_modified, "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(current.modified_seconds, 784111777);
    EXPECT_EQ(current.entity_tag, "\"a-ae1b981da166f00-ae1b981e00c5000-803-1e2b4\"");
    // Half a second before 1970 lies in 1969's last second.
    EXPECT_EQ(validators_of(0, {-500'000'000, 0, 0, 0}, a_day_later).last_modified, "Wed, 31 Dec 1969 23:59:59 GMT");
    // Any one field changed changes the tag: a length, each time, the volume, the index.
    using ombrix::platform::FileStamp;
    const FileStamp stamp{784111777'500'000'000, 784111777'600'000'000, 0x803, 0x1e2b4};
    EXPECT_NE(validators_of(11, stamp, a_day_later).entity_tag, tag);
    for (const FileStamp& other : {FileStamp{784111777'500'000'001, 784111777'600'000'000, 0x803, 0x1e2b4},
                                   FileStamp{784111777'500'000'000, 784111777'600'000'001, 0x803, 0x1e2b4},
                                   FileStamp{784111777'500'000'000, 784111777'600'000'000, 0x804, 0x1e2b4},
                                   FileStamp{784111777'500'000'000, 784111777'600'000'000, 0x803, 0x1e2b5}})
        EXPECT_NE(validators_of(10, other, a_day_later).entity_tag, tag);
}

// A stamp names one version only once the step in which another version could share it has
// passed, and only while its times are times the file has.
TEST(ValidatorsOf, NoneWhileTheStampCouldBeShared)
{
    using ombrix::platform::FileStamp;
    constexpr std::int64_t t = 784111777'500'000'000, step = stamp_step_ns;
    struct Case {
        std::string name;
        FileStamp stamp;
        std::int64_t now;
        bool known;
    };
    const std::vector<Case> cases = {
        {"a step after both times", {t, t, 1, 2}, t + step, true},
        {"just within the step", {t, t, 1, 2}, t + step - 1, false},
        {"at the same instant", {t, t, 1, 2}, t, false},
        {"in the future", {t, t, 1, 2}, t - 1, false},
        // A modification time set back leaves the change time, which no program sets back.
        {"changed just now, modified long ago", {t - 86'400'000'000'000, t, 1, 2}, t + 1, false},
        {"changed long ago, modified just now", {t, t - 86'400'000'000'000, 1, 2}, t + 1, false},
        // Times beyond what a stamp holds (a file dated 2300, or 1600) are not told.
        {"modified after the span", {INT64_MAX, t, 1, 2}, t + step, false},
        {"modified before the span", {INT64_MIN, t, 1, 2}, t + step, false},
        {"modified after the span, the clock there too", {INT64_MAX, INT64_MAX, 1, 2}, INT64_MAX, false},
        // A file system without change times leaves the modification time to decide.
        {"no change time", {t, INT64_MIN, 1, 2}, t + step, true},
        {"no change time, modified just now", {t, INT64_MIN, 1, 2}, t + 1, false},
        // The oldest time a stamp holds, at the latest clock: no overflow on the way.
        {"oldest time, latest clock", {INT64_MIN + 1, INT64_MIN + 1, 1, 2}, INT64_MAX, true},
        {"latest time, oldest clock", {INT64_MAX - 1, INT64_MAX - 1, 1, 2}, INT64_MIN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Validators v = validators_of(10, c.stamp, c.now);
        EXPECT_EQ(v.known(), c.known);
        EXPECT_EQ(v.last_modified.empty(), !c.known);
        if (!c.known) {
            EXPECT_EQ(v, Validators{});
        }
    }
    // The oldest time is a date a head can carry.
    EXPECT_EQ(validators_of(0, {INT64_MIN + 1, INT64_MIN, 0, 0}, 0).last_modified, "Tue, 21 Sep 1677 00:12:43 GMT");
}

TEST(EvaluatePreconditions, InTheOrderOfConditionalRequests)
{
    using P = Precondition;
    const std::string same_second = "Sun, 06 Nov 1994 08:49:37 GMT";
    const std::string second_before = "Sun, 06 Nov 1994 08:49:36 GMT";
    const std::string second_after = "Sun, 06 Nov 1994 08:49:38 GMT";
    struct Case {
        std::string name;
        Conditions conditions;
        bool has_range;
        Precondition expected;
    };
    const std::vector<Case> cases = {
        {"no conditions", {}, false, P::serve},
        {"no conditions, a range", {}, true, P::serve},
        // If-None-Match: weak comparison, "*", lists.
        {"tag matches", {.if_none_match = tag}, false, P::not_modified},
        {"weak form of the tag matches", {.if_none_match = "W/" + tag}, false, P::not_modified},
        {"star", {.if_none_match = "*"}, false, P::not_modified},
        {"in a list", {.if_none_match = "\"x\", " + tag}, false, P::not_modified},
        {"other tag", {.if_none_match = "\"x\""}, false, P::serve},
        {"malformed never matches", {.if_none_match = tag + " x"}, false, P::serve},
        {"unquoted tag", {.if_none_match = tag.substr(1, tag.size() - 2)}, false, P::serve},
        // Only without If-None-Match is If-Modified-Since read: a tag that does not match wins
        // over a date that would.
        {"other tag, current date", {.if_none_match = "\"x\"", .if_modified_since = same_second}, false, P::serve},
        {"tag matches, old date", {.if_none_match = tag, .if_modified_since = second_before}, false, P::not_modified},
        {"malformed tag, current date", {.if_none_match = "x", .if_modified_since = same_second}, false, P::serve},
        // If-Modified-Since: the file's whole second is the date, exactly. A later date is a
        // newer copy than the file (one restored from a backup with its older time): served.
        {"same second", {.if_modified_since = same_second}, false, P::not_modified},
        {"a second later", {.if_modified_since = second_after}, false, P::serve},
        {"a year later", {.if_modified_since = "Mon, 06 Nov 1995 08:49:37 GMT"}, false, P::serve},
        {"a second before", {.if_modified_since = second_before}, false, P::serve},
        {"obsolete form of the same second",
         {.if_modified_since = "Sunday, 06-Nov-94 08:49:37 GMT"},
         false,
         P::not_modified},
        {"asctime form of the same second", {.if_modified_since = "Sun Nov  6 08:49:37 1994"}, false, P::not_modified},
        {"malformed date is ignored", {.if_modified_since = "06 Nov 1994 08:49:37"}, false, P::serve},
        {"empty date is ignored", {.if_modified_since = ""}, false, P::serve},
        // 304 comes before the range.
        {"tag matches, with a range", {.if_none_match = tag}, true, P::not_modified},
        // If-Range: only a strong match of the tag keeps the range.
        {"if-range tag matches", {.if_range = tag}, true, P::serve},
        {"if-range other tag", {.if_range = "\"x\""}, true, P::serve_whole},
        {"if-range weak tag", {.if_range = "W/" + tag}, true, P::serve_whole},
        {"if-range date equal to Last-Modified", {.if_range = same_second}, true, P::serve_whole},
        {"if-range star", {.if_range = "*"}, true, P::serve_whole},
        {"if-range list", {.if_range = tag + ", " + tag}, true, P::serve_whole},
        {"if-range malformed", {.if_range = "garbage"}, true, P::serve_whole},
        {"if-range empty", {.if_range = ""}, true, P::serve_whole},
        {"if-range without a range is ignored", {.if_range = "\"x\""}, false, P::serve},
        {"if-range after a failed if-none-match", {.if_none_match = "\"x\"", .if_range = tag}, true, P::serve},
        {"if-range after a failed if-modified-since",
         {.if_modified_since = second_before, .if_range = "\"x\""},
         true,
         P::serve_whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(evaluate_preconditions(c.conditions, c.has_range, current), c.expected);
    }
}

// A file without validators (written just now): no tag or date names it, "*" alone does, and no
// range is kept, whatever the client holds.
TEST(EvaluatePreconditions, WithoutValidators)
{
    using P = Precondition;
    const Validators none{};
    const std::vector<std::pair<Conditions, P>> cases = {
        {{.if_none_match = tag}, P::serve},
        {{.if_none_match = "\"\""}, P::serve},
        {{.if_none_match = "W/\"\""}, P::serve},
        {{.if_none_match = "*"}, P::not_modified},
        {{.if_modified_since = "Sun, 06 Nov 1994 08:49:37 GMT"}, P::serve},
        {{.if_modified_since = "Thu, 01 Jan 1970 00:00:00 GMT"}, P::serve},
        {{.if_range = tag}, P::serve_whole},
        {{.if_range = "\"\""}, P::serve_whole},
    };
    for (const auto& [conditions, expected] : cases)
        EXPECT_EQ(evaluate_preconditions(conditions, true, none), expected);
}

} // namespace
