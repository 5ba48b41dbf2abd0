/*
 * Checks how a relative request path is appended to the site root, or refused, as a matter of text
 * alone. Tables give root, relative path and expected result, and a shared helper runs them after
 * turning the expected separators into the host's. Skipped segments, parent steps, leading
 * backslashes and drive designators have a table each, followed by the empty root. The drive
 * designator test is applied directly at the end, because the join's refusals depend on the same
 * idea of what a drive is.
 */
#include "resolve/join_under_root.hpp"

#include "platform/path.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace {

using ombrix::platform::is_drive_designator;
using ombrix::resolve::join_under_root;

struct JoinCase {
    std::string root;
    std::string relative;
    std::optional<std::string> expected; // nothing: refused
};

// Expectations are written with "/"; what is appended to the root uses the host's separator.
std::optional<std::string> on_host(const std::string& root, std::optional<std::string> expected)
{
    // A refusal has no text to convert, so the optional is tested first. The root keeps its own
    // characters, and conversion starts right after it: where the separator is a backslash,
    // "/srv/site/a/b.txt" under "/srv/site" becomes "/srv/site\a\b.txt". With an empty root it
    // starts at index 0 and covers the whole path.
    if (expected && expected->starts_with(root))
        for (std::size_t i = root.size(); i < expected->size(); ++i)
            if ((*expected)[i] == '/') (*expected)[i] = ombrix::platform::path_separator;
    return expected;
}

void check(const std::vector<JoinCase>& cases)
{
    for (const auto& c : cases) {
        // The brackets keep an empty root or relative path visible in the trace.
        SCOPED_TRACE("root [" + c.root + "] relative [" + c.relative + "]");
        EXPECT_EQ(join_under_root(c.root, c.relative), on_host(c.root, c.expected));
    }
}

TEST(JoinUnderRoot, AppendsPlainNames)
{
    check({
        {"/srv/site", "ombrix.html", "/srv/site/ombrix.html"},
        {"/srv/site", "a/b.txt", "/srv/site/a/b.txt"},
        // No second separator where the root already ends in one.
        {"/srv/site/", "a.txt", "/srv/site/a.txt"},
        {"/", "a.txt", "/a.txt"},
        // Both separators split; the host's separator joins.
        {"/srv/site", "a\\b.txt", "/srv/site/a/b.txt"},
        // Names stay character for character.
        {"/srv/site", "a?b", "/srv/site/a?b"},
        {"/srv/site", "a+b.txt", "/srv/site/a+b.txt"},
        {"/srv/site", "%41", "/srv/site/%41"},
        {"/srv/site", "caf\xC3\xA9 x.txt", "/srv/site/caf\xC3\xA9 x.txt"},
        {"/srv/site", std::string("a\0.txt", 6), "/srv/site/" + std::string("a\0.txt", 6)},
        {"/srv/site", "\xEF\xBF\xBD\xEF\xBF\xBD/x", "/srv/site/\xEF\xBF\xBD\xEF\xBF\xBD/x"},
    });
}

TEST(JoinUnderRoot, SkipsEmptyAndDotSegments)
{
    // Skipped segments add no separator either: "a//b.txt" gives one between the names, and a path
    // made up of skipped segments gives the root with nothing appended.
    check({
        {"/srv/site", "./a.txt", "/srv/site/a.txt"},
        {"/srv/site", "a/./b.txt", "/srv/site/a/b.txt"},
        {"/srv/site", "a//b.txt", "/srv/site/a/b.txt"},
        {"/srv/site", "a/b.txt/", "/srv/site/a/b.txt"},
        {"/srv/site", "a/\\b.txt", "/srv/site/a/b.txt"},
        // Every segment skipped: the site root itself.
        {"/srv/site", ".", "/srv/site"},
        {"/srv/site", "./", "/srv/site"},
        {"/srv/site", "././/.", "/srv/site"},
        {"/srv/site", "", "/srv/site"},
    });
}

TEST(JoinUnderRoot, DotsThatAreNotAParentStepArePlainNames)
{
    // A parent step is a segment that equals ".." exactly; a name that merely starts or ends with
    // two dots is kept.
    check({
        {"/srv/site", "...", "/srv/site/..."},
        {"/srv/site", "..a", "/srv/site/..a"},
        {"/srv/site", "a..", "/srv/site/a.."},
        {"/srv/site", ".hidden", "/srv/site/.hidden"},
    });
}

TEST(JoinUnderRoot, RefusesParentSteps)
{
    // Parent steps are refused, not resolved: "a/../b.txt" would end up inside the root and still
    // gives nothing.
    check({
        {"/srv/site", "..", std::nullopt},
        {"/srv/site", "../x", std::nullopt},
        {"/srv/site", "a/../../x", std::nullopt},
        {"/srv/site", "a/..", std::nullopt},
        // Even where it would stay inside the site root.
        {"/srv/site", "a/../b.txt", std::nullopt},
        {"/srv/site", "..\\x", std::nullopt},
        {"/srv/site", "a\\..\\x", std::nullopt},
    });
}

TEST(JoinUnderRoot, RefusesALeadingBackslash)
{
    // The position matters, not the character: "a\\b.txt" splits into two names and "a/\\b.txt"
    // just has an empty segment, but a backslash in first place is refused.
    check({
        {"/srv/site", "\\x", std::nullopt},
        {"/srv/site", "\\\\server\\share", std::nullopt},
        {"/srv/site", "\\", std::nullopt},
    });
}

TEST(JoinUnderRoot, RefusesDriveDesignatorsAnywhere)
{
    check({
        {"/srv/site", "C:/x", std::nullopt},
        {"/srv/site", "c:x", std::nullopt},
        {"/srv/site", "C:", std::nullopt},
        {"/srv/site", "a/C:/x", std::nullopt},
        {"/srv/site", "a/z:", std::nullopt},
        {"/srv/site", "a\\Z:\\x", std::nullopt},
        // Not drive designators: the open decides.
        {"/srv/site", "ab:c", "/srv/site/ab:c"},
        {"/srv/site", "1:x", "/srv/site/1:x"},
        {"/srv/site", ":x", "/srv/site/:x"},
        // A target in absolute form is split like any other.
        {"/srv/site", "http://host/x", "/srv/site/http:/host/x"},
    });
}

TEST(JoinUnderRoot, AnEmptyRootGivesARelativePath)
{
    // No separator may go before the first name here, or "a.txt" would turn into the absolute path
    // "/a.txt".
    check({
        {"", "a.txt", "a.txt"},
        {"", "a/b.txt", "a/b.txt"},
        {"", "./a//b.txt/", "a/b.txt"},
        {"", ".", ""},
        {"", "../a", std::nullopt},
    });
}

TEST(IsDriveDesignator, IsALetterThenAColon)
{
    // "@" and "[" are the ASCII neighbours of "A" and "Z", so they catch a letter range that is
    // one too wide. What follows the colon does not matter.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"C:", true}, {"c:", true},  {"z:x", true},  {"A:\\", true},       {"", false},   {"C", false},
        {":", false}, {"1:", false}, {"ab:", false}, {"\xC3\xA9:", false}, {"@:", false}, {"[:", false},
    };
    for (const auto& [segment, expected] : cases) {
        SCOPED_TRACE(segment);
        EXPECT_EQ(is_drive_designator(segment), expected);
    }
}

} // namespace
