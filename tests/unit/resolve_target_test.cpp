/*
 * Checks how the target of a request becomes an open file beneath a root directory, or a reason
 * why none was opened. The small steps are tested first on plain strings: cutting the query,
 * trimming slashes with the default name, and both joined with one decoding in between. The
 * fixture then builds a real tree on disk, and resolve_target runs against it, so its outcomes
 * depend on what the file system does with each name. Outcomes are kept apart with care: refused
 * is for names rejected by their form, not_found for an open that fails, and directory for an open
 * that succeeds on something that is no regular file.
 */
#include "resolve/resolve_target.hpp"

#include "platform/path.hpp"

#include <gtest/gtest.h>

#include "temp_directory.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ombrix::resolve::Outcome;
using ombrix::resolve::relative_path_of;
using ombrix::resolve::request_path;
using ombrix::resolve::resolve_target;
using ombrix::resolve::target_path_of;

// Whichever mark comes first ends the path: "/a/b.txt?x=1#y" stops at "?", "/a#b?c" at "#". A
// target that begins with a mark leaves an empty path, which relative_path_of later turns into the
// default name.
TEST(TargetPathOf, CutsAtTheFirstQuestionMarkOrHash)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "/"},
        {"/a/b.txt", "/a/b.txt"},
        {"/?a=1", "/"},
        {"/#top", "/"},
        {"?x", ""},
        {"#", ""},
        {"/a/b.txt?x=1#y", "/a/b.txt"},
        {"/a#b?c", "/a"},
        // The cut comes before decoding, so an escaped "?" stays in the path.
        {"/a%3Fb", "/a%3Fb"},
    };
    for (const auto& [target, expected] : cases) {
        SCOPED_TRACE(target);
        EXPECT_EQ(target_path_of(target), expected);
    }
}

// Takes text that is already decoded. Slashes go from the front alone, so "///a/b/" keeps its last
// one, and the default name steps in when nothing is left, as for "//". A lone "." is not empty
// and stays.
TEST(RelativePathOf, TrimsLeadingSlashesAndDefaults)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "ombrix.html"},
        {"/", "ombrix.html"},
        {"//", "ombrix.html"},
        {"/a.txt", "a.txt"},
        {"///a/b/", "a/b/"},
        // Only "/" is trimmed.
        {"/\\x", "\\x"},
        {"/ a", " a"},
        // The default applies to an empty path only, never inside a directory.
        {"/sub/", "sub/"},
        {"/.", "."},
    };
    for (const auto& [decoded, expected] : cases) {
        SCOPED_TRACE(decoded);
        EXPECT_EQ(relative_path_of(decoded), expected);
    }
}

// The three steps in their order: cut, then decode once, then trim or default.
TEST(RequestPath, CutsDecodesOnceAndTrims)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "ombrix.html"},     {"/", "ombrix.html"},
        {"?x", "ombrix.html"},   {"//?view=1#top", "ombrix.html"},
        {"/%2F", "ombrix.html"}, {"/a/b.txt?x=1#y", "a/b.txt"},
        {"/a%3Fb?c", "a?b"},     {"/%2541", "%41"},
        {"/%41%2f%42", "A/B"},   {"/%FF.txt", "\xEF\xBF\xBD.txt"},
        {"/sub/", "sub/"},       {"/%2e%2e/x", "../x"},
    };
    // Several rows fail if the order changes. "/a%3Fb?c" is cut to "/a%3Fb", decoded to "/a?b" and
    // trimmed to "a?b"; decoding first would cut at the wrong "?". "/%2F" decodes to "//" and
    // trims to nothing, hence the default. "/%2541" must stop at "%41", since a second decoding
    // would give "A". "../x" passes through here unchanged: refusing it is left to resolve_target.
    for (const auto& [target, expected] : cases) {
        SCOPED_TRACE(target);
        EXPECT_EQ(request_path(target), expected);
    }
}

// Googletest builds a new fixture object for each test and runs SetUp before it, so a test may
// rewrite files, as the stamp test does with data.json, without changing what later tests find.
class ResolveTarget : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(root_path_ / "a");
        fs::create_directories(root_path_ / "sub");
        write("ombrix.html", "<!doctype html>");
        write("data.json", "{}");
        write("a/b.txt", "hello");
#ifndef _WIN32
        write("a?b", "q"); // a name Windows forbids
#endif
        write("a+b.txt", "plus");
        write("AB", "ab");
        write("J", "j");
        // The name is the three characters "%41". It is reached through "/%2541", and would be
        // missed if the target were decoded twice.
        write("%41", "literal");
        // The name starts with U+FFFD in UTF-8, which is what the invalid byte in "/%FF.txt"
        // decodes to.
        write("\xEF\xBF\xBD.txt", "replacement");
        write("empty.bin", "");
        // Placed here so that a request for "/sub/" would find a default document if one were
        // looked for inside directories. The directory test expects that it is not.
        write("sub/ombrix.html", "inner");
        // The root as the server holds it: canonical, so in the "\\?\" form on Windows.
        auto canonical = ombrix::platform::canonical_path(root_path_.string());
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs with an
        // empty root_.
        ASSERT_TRUE(canonical) << canonical.error().message();
        root_ = *canonical;
    }
    // `relative` is UTF-8, as the server's names are, whatever the system's narrow code page.
    void write(const std::string& relative, const std::string& content)
    {
        // Binary mode keeps the byte count equal to the content's size, which the length checks
        // rely on. An existing file is truncated, and the temporary stream closes at the end of
        // the statement, so the content is on file before the next line opens it.
        std::ofstream(root_path_ / fs::path(std::u8string(relative.begin(), relative.end())), std::ios::binary)
            << content;
    }

    // Must stay declared before root_path_, whose initializer reads it: members are initialized in
    // order of declaration.
    TempDirectory temp_{"ombrix-resolve-"};
    fs::path root_path_ = temp_.path();
    std::string root_;
};

// The joined path is the root, one separator and the cleaned name: empty and "." segments vanish,
// so "/a//b.txt" and "/a/./b.txt" both give "a/b.txt", as does the trailing slash in "/a/b.txt/".
// "/%2Fdata.json" decodes to "//data.json" and must still land beneath the root, which is why
// trimming follows decoding.
TEST_F(ResolveTarget, OpensRegularFilesWithTheirLengthAndJoinedPath)
{
    struct Case {
        std::string target;
        std::string relative; // "/"-separated, beneath the root
        std::uint64_t length;
    };
    const std::vector<Case> cases = {
        {"/", "ombrix.html", 15},
        {"//", "ombrix.html", 15},
        {"/?a=1", "ombrix.html", 15},
        {"/#top", "ombrix.html", 15},
        {"?x", "ombrix.html", 15},
        {"/%2F", "ombrix.html", 15},
        {"/ombrix.html", "ombrix.html", 15},
        {"/%2Fdata.json", "data.json", 2},
        {"/a/b.txt?x=1#y", "a/b.txt", 5},
        {"/a/./b.txt", "a/b.txt", 5},
        {"/a//b.txt", "a/b.txt", 5},
        {"/./a/b.txt", "a/b.txt", 5},
        {"/a/b.txt/", "a/b.txt", 5},
#ifndef _WIN32
        {"/a%3Fb", "a?b", 1},
#endif
        {"/a+b.txt", "a+b.txt", 4},
        {"/%41%42", "AB", 2},
        {"/%4a", "J", 1},
        {"/%4A", "J", 1},
        {"/%2541", "%41", 7},
        {"/%FF.txt", "\xEF\xBF\xBD.txt", 11},
        {"/empty.bin", "empty.bin", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto resolution = resolve_target(root_, c.target);
        // Fatal, because the checks below make sense for an opened file alone. The loop ends at
        // the first row that fails here.
        ASSERT_EQ(resolution.outcome, Outcome::file);
        EXPECT_TRUE(resolution.file.is_open());
        EXPECT_EQ(resolution.length, c.length);
        std::string relative = c.relative;
        std::replace(relative.begin(), relative.end(), '/', ombrix::platform::path_separator);
        EXPECT_EQ(resolution.joined_path, root_ + ombrix::platform::path_separator + relative);
    }
}

// The form of the decoded name decides, before any question of whether a file exists. A ".."
// segment is refused even where the path would end inside the root, as in "/a/../b.txt". So are a
// leading backslash, "..\" and a segment that starts with one letter and a colon. The list has no
// platform branch: backslashes and drive letters are refused on systems where they are ordinary
// characters too.
TEST_F(ResolveTarget, RefusesTargetsThatWouldLeaveTheRoot)
{
    for (const std::string target :
         {"/../x", "/a/../../x", "/a/..", "/%2e%2e/x", "/%2E%2E%2Fx", "/..%5Cx", "/%5Cx", "/%5C%5Cserver%5Cshare",
          "/\\x", "//\\x", "/C:/x", "/c:x", "/C:", "/a/C:/x", "/a/z:", "/a/../b.txt", "/../ombrix.html"}) {
        SCOPED_TRACE(target);
        auto resolution = resolve_target(root_, target);
        EXPECT_EQ(resolution.outcome, Outcome::refused);
        EXPECT_FALSE(resolution.file.is_open());
    }
}

// Near misses of the refused forms. "/..." and "/..a" are not "..", "/ab:c" has two letters before
// its colon and "/1:x" a digit. "/%C0%AE%C0%AE/x" holds overlong encodings of dots, which must not
// turn into "..". "/ombrix.html%00" must not be cut at the NUL, and "/ombrix.html." must not lose
// its dot, or the existing ombrix.html would open.
TEST_F(ResolveTarget, AnswersNotFoundWhenTheOpenFails)
{
    for (const std::string target : {"/missing.txt", "/a/missing", "/%00", "/a%00.txt", "/ombrix.html%00", "/...",
                                     "/..a", "/ab:c", "/1:x", "/%C0%AE%C0%AE/x", "/%zz", "/a%", "/a/b.txt/x",
                                     "/ombrix.html.", "/ombrix.html%20", "/a./b.txt", "/a%20/b.txt",
#ifdef _WIN32
                                     "/a%3Fb", // a name Windows forbids
#endif
                                     "/missing/"}) {
        SCOPED_TRACE(target);
        auto resolution = resolve_target(root_, target);
        EXPECT_EQ(resolution.outcome, Outcome::not_found);
        EXPECT_FALSE(resolution.file.is_open());
    }
}

TEST_F(ResolveTarget, ComparesNamesAsTheFileSystemDoes)
{
    struct Case {
        std::string target;
        std::string relative; // as joined: the target's spelling
    };
    const std::vector<Case> cases = {{"/OMBRIX.HTML", "OMBRIX.HTML"}, {"/A/B.Txt", "A\\B.Txt"}, {"/ab", "ab"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto resolution = resolve_target(root_, c.target);
#ifdef _WIN32
        // Without case.
        ASSERT_EQ(resolution.outcome, Outcome::file);
        EXPECT_EQ(resolution.joined_path, root_ + "\\" + c.relative);
#else
        EXPECT_EQ(resolution.outcome, Outcome::not_found);
#endif
    }
}

// The default name belongs to an empty path alone, so "/." asks for the root directory itself and
// "/sub/" for sub, although sub holds an ombrix.html. In both outcomes no open file is handed
// back.
TEST_F(ResolveTarget, AnswersDirectoryWithoutADefaultDocumentInside)
{
#ifdef _WIN32
    const Outcome expected = Outcome::not_found; // a plain open cannot open a directory there
#else
    const Outcome expected = Outcome::directory; // the open succeeds, so the metadata decides
#endif
    for (const std::string target : {"/.", "/./", "/sub", "/sub/", "/a/", "/sub/.", "/sub?x"}) {
        SCOPED_TRACE(target);
        auto resolution = resolve_target(root_, target);
        EXPECT_EQ(resolution.outcome, expected);
        EXPECT_FALSE(resolution.file.is_open());
    }
}

// The stamp is the open file's: its modification time to the system's resolution, and an
// identity that tells two files apart and one file from itself opened again.
TEST_F(ResolveTarget, StampsTheOpenFile)
{
    using namespace std::chrono;
    const auto data = root_path_ / "data.json";
    // Whole seconds plus a fraction down to 100 ns, the step of Windows file times, so that a
    // stamp cut to seconds or microseconds shows up where the full value is compared.
    const sys_time<nanoseconds> written{nanoseconds{1'700'000'000'123'456'700}};
    fs::last_write_time(data, fs::file_time_type::clock::from_sys(written));
    const auto first = resolve_target(root_, "/data.json");
    const auto again = resolve_target(root_, "/data.json");
    const auto other = resolve_target(root_, "/J");
    ASSERT_EQ(first.outcome, Outcome::file);
#ifdef _WIN32
    // The C library's setter here keeps whole seconds only.
    EXPECT_EQ(first.stamp.modified_ns / 1'000'000'000, 1'700'000'000);
#else
    EXPECT_EQ(first.stamp.modified_ns, 1'700'000'000'123'456'700);
#endif
    EXPECT_NE(first.stamp.changed_ns, 0);
    EXPECT_EQ(first.stamp, again.stamp);
    // A file index is unique within its volume only, so two files differ when either number does.
    EXPECT_TRUE(first.stamp.index != other.stamp.index || first.stamp.volume != other.stamp.volume);

    // Two writes a few milliseconds apart, within one second or not, give two times.
    write("data.json", "{1}");
    const auto before = resolve_target(root_, "/data.json").stamp;
    std::this_thread::sleep_for(milliseconds(20));
    write("data.json", "{2}");
    const auto after = resolve_target(root_, "/data.json").stamp;
    // The sleep is 20 ms, and half of that is asked for, which leaves room for a file system clock
    // that moves in coarse steps. Stamps in whole seconds would mostly give a difference of 0 and
    // fail. The upper bound of ten seconds catches a wrong unit.
    EXPECT_GE(after.modified_ns - before.modified_ns, 10'000'000);
    EXPECT_LT(after.modified_ns - before.modified_ns, 10'000'000'000);
}

// A Resolution that nobody has filled in must not read as a success, or a caller could go on to
// send a file that was not opened.
TEST(Resolution, ADefaultOneClaimsNoFile)
{
    const ombrix::resolve::Resolution resolution{};
    EXPECT_NE(resolution.outcome, Outcome::file);
    EXPECT_FALSE(resolution.file.is_open());
}

// With "/" the default name is joined to a directory that does not exist. The open fails like that
// of a missing file, so the outcome is the same.
TEST_F(ResolveTarget, AMissingRootFindsNothing)
{
    auto resolution = resolve_target(root_ + ombrix::platform::path_separator + "no-such-root", "/");
    EXPECT_EQ(resolution.outcome, Outcome::not_found);
}

} // namespace
