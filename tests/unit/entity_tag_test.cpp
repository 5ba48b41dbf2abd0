/*
 * Checks entity tags from end to end: how one is formatted from a file's length and stamp, how one
 * is parsed from text, how two are compared, and how a header's list of them is searched. The list
 * tests rest on the earlier parts, since each element must parse as a tag and is then compared
 * weakly or strongly.
 */
#include "http/answer/entity_tag.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ombrix::http;

TEST(FormatEntityTag, LowerCaseHexFields)
{
    // 1234 is 4d2 in hex. The two times are one nanosecond apart and differ in their last digit, 5
    // and 6, so no precision may be lost.
    EXPECT_EQ(format_entity_tag(1234, {784111777123456789, 784111777123456790, 0x803, 0x1e2b4}),
              "\"4d2-ae1b981c3a4d715-ae1b981c3a4d716-803-1e2b4\"");
    // Fields are not padded: zero is a single digit.
    EXPECT_EQ(format_entity_tag(0, {}), "\"0-0-0-0-0\"");
    // A time before 1970 is its two's complement, so every field stays unsigned hex.
    EXPECT_EQ(format_entity_tag(UINT64_MAX, {-1, -2, UINT64_MAX, 1}),
              "\"ffffffffffffffff-ffffffffffffffff-fffffffffffffffe-ffffffffffffffff-1\"");
}

TEST(ParseEntityTag, StrongWeakAndMalformed)
{
    // The parsed text keeps its quotes and the W/ mark moves into the flag. A lone quote cannot
    // serve as both the opening and the closing one.
    const std::vector<std::pair<std::string, std::optional<EntityTag>>> cases = {
        {"\"abc\"", EntityTag{false, "\"abc\""}},
        {"W/\"abc\"", EntityTag{true, "\"abc\""}},
        {"\"\"", EntityTag{false, "\"\""}},
        {"\"a,b\"", EntityTag{false, "\"a,b\""}},
        {"\"\xc3\xa9\"", EntityTag{false, "\"\xc3\xa9\""}}, // bytes past 0x7f are tag characters
        {"abc", std::nullopt},
        {"\"abc", std::nullopt},
        {"abc\"", std::nullopt},
        {"\"", std::nullopt},
        {"w/\"abc\"", std::nullopt}, // the weak mark is upper case
        {"W/abc", std::nullopt},
        {"\"a b\"", std::nullopt},
        {"\"a\"b\"", std::nullopt},
        {"\"a\tb\"", std::nullopt},
        {"\"a\x7f\"", std::nullopt},
        {" \"abc\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_entity_tag(text), expected);
    }
}

TEST(EntityTagComparison, StrongNeedsTwoStrongTags)
{
    // The first two share their text, so only the weak flag can tell them apart.
    const EntityTag strong{false, "\"1\""}, weak{true, "\"1\""}, other{false, "\"2\""};
    EXPECT_TRUE(strong_match(strong, strong));
    EXPECT_FALSE(strong_match(strong, weak));
    EXPECT_FALSE(strong_match(weak, weak));
    EXPECT_FALSE(strong_match(strong, other));
    EXPECT_TRUE(weak_match(strong, weak));
    EXPECT_TRUE(weak_match(weak, weak));
    EXPECT_FALSE(weak_match(weak, other));
}

TEST(ListNames, StarListsAndMalformedLists)
{
    const EntityTag current{false, "\"v1\""};
    struct Case {
        std::string list;
        // Nothing means the list is malformed, which is different from false, a well-formed list
        // without a match.
        std::optional<bool> weak, strong;
    };
    // A match does not end the reading: in "\"v1\", v0" the first element matches, but the list
    // still yields nothing. "*" counts only when it stands alone.
    const std::vector<Case> cases = {
        {"*", true, true},
        {" * ", true, true},
        {"\"v1\"", true, true},
        {"W/\"v1\"", true, false},
        {"\"v0\"", false, false},
        {"\"v0\", \"v1\"", true, true},
        {"\"v0\",\"v1\"", true, true},
        {"\"v0\" ,\t\"v1\"", true, true},
        {", ,\"v1\",", true, true}, // empty elements are allowed
        {"\"v0\", W/\"v1\"", true, false},
        {"\"v,1\"", false, false},                     // a comma inside quotes is part of the tag
        {"\"v1\" \"v0\"", std::nullopt, std::nullopt}, // no comma between two tags
        {"\"v1\", v0", std::nullopt, std::nullopt},    // one bad element spoils the list
        {"\"v1", std::nullopt, std::nullopt},
        {"*, \"v1\"", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {" , ", std::nullopt, std::nullopt},
        {"v1", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        // The current tag is strong, so the two comparisons part only where the list has W/"v1".
        EXPECT_EQ(list_names(c.list, current, Comparison::weak), c.weak);
        EXPECT_EQ(list_names(c.list, current, Comparison::strong), c.strong);
    }
}

} // namespace
