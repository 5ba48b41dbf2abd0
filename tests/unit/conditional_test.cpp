#include "http/answer/conditional.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ombrix::http;

// A file last written at Sun, 06 Nov 1994 08:49:37.5 GMT.
const Validators current = validators_of(10, {784111777'500'000'000, 784111777'600'000'000, 0x803, 0x1e2b4});
const std::string tag = current.entity_tag;

TEST(ValidatorsOf, DateOfTheWholeSecondAndTagOfEveryField)
{
    EXPECT_EQ(current.last_modified, "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(current.modified_seconds, 784111777);
    EXPECT_EQ(current.entity_tag, "\"a-ae1b981da166f00-ae1b981e00c5000-803-1e2b4\"");
    // Half a second before 1970 lies in 1969's last second.
    EXPECT_EQ(validators_of(0, {-500'000'000, 0, 0, 0}).last_modified, "Wed, 31 Dec 1969 23:59:59 GMT");
    // Any one field changed changes the tag: a length, each time, the volume, the index.
    using ombrix::platform::FileStamp;
    const FileStamp stamp{784111777'500'000'000, 784111777'600'000'000, 0x803, 0x1e2b4};
    EXPECT_NE(validators_of(11, stamp).entity_tag, tag);
    for (const FileStamp& other : {FileStamp{784111777'500'000'001, 784111777'600'000'000, 0x803, 0x1e2b4},
                                   FileStamp{784111777'500'000'000, 784111777'600'000'001, 0x803, 0x1e2b4},
                                   FileStamp{784111777'500'000'000, 784111777'600'000'000, 0x804, 0x1e2b4},
                                   FileStamp{784111777'500'000'000, 784111777'600'000'000, 0x803, 0x1e2b5}})
        EXPECT_NE(validators_of(10, other).entity_tag, tag);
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
        // If-Modified-Since: the file's whole second against the date.
        {"same second", {.if_modified_since = same_second}, false, P::not_modified},
        {"a second later", {.if_modified_since = second_after}, false, P::not_modified},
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

} // namespace
