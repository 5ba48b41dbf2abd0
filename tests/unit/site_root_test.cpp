#include "startup/site_root.hpp"

#include <gtest/gtest.h>

#include "temp_directory.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/ascii.hpp"

namespace {

namespace fs = std::filesystem;
using ombrix::startup::parent_directory;
using ombrix::startup::resolve_site_root;

// The site root's text for the existing `path`: its canonical form, which Windows gives in the
// extended-length form.
std::string canonical_text(const fs::path& path)
{
#ifdef _WIN32
    return "\\\\?\\" + fs::canonical(path).string();
#else
    return fs::canonical(path).string();
#endif
}

// Whether two paths are spelled alike; letters without case on Windows, as its file systems
// compare names.
bool same_path(std::string_view a, std::string_view b)
{
#ifdef _WIN32
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ombrix::text::to_ascii_lower(a[i]) != ombrix::text::to_ascii_lower(b[i])) return false;
    return true;
#else
    return a == b;
#endif
}

TEST(ParentDirectory, DropsTheLastComponent)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/opt/ombrix/ombrix-server", "/opt/ombrix"},
        {"/ombrix-server", "/"},
        {"bin/ombrix-server", "bin"},
        {"a/b/c", "a/b"},
        {"/a//b", "/a"},
        // A trailing separator does not make an empty last component.
        {"/a/b/", "/a"},
#ifndef _WIN32
        {"//a", "/"}, // on Windows the start of a share name
#endif
        // Nothing to drop down to.
        {"ombrix-server", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(parent_directory(path), expected);
    }
}

class ResolveSiteRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(root_ / "site" / "sub");
        std::ofstream(root_ / "site" / "file.txt") << "x";
    }
    TempDirectory temp_{"ombrix-site-root-"};
    fs::path root_ = temp_.path();
};

TEST_F(ResolveSiteRoot, CanonicalisesAnExistingDirectory)
{
    const std::string expected = canonical_text(root_ / "site");
    // "." and ".." steps are resolved.
    std::vector<fs::path> typed_forms = {root_ / "site", root_ / "site" / "sub" / ".." / "." / ""};
#ifdef _WIN32
    typed_forms.push_back(root_ / "missing" / ".." / "site"); // ".." is taken off before the lookup
#endif
    for (const fs::path& typed : typed_forms) {
        SCOPED_TRACE(typed.string());
        const std::string served = resolve_site_root(typed.string());
        EXPECT_TRUE(same_path(served, expected)) << served << " is not " << expected;
    }
}

// Not on Windows: making a link there takes a privilege, and under wine the link made does not
// open. The Windows system tests follow a link made on the Linux side instead.
#ifndef _WIN32
TEST_F(ResolveSiteRoot, FollowsLinks)
{
    std::error_code error;
    fs::create_directory_symlink(root_ / "site" / "sub", root_ / "link", error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    const std::string served = resolve_site_root((root_ / "link").string());
    const std::string expected = canonical_text(root_ / "site" / "sub");
    EXPECT_TRUE(same_path(served, expected)) << served << " is not " << expected;
}
#endif

TEST_F(ResolveSiteRoot, APathNamingAFileIsCanonicalisedToo)
{
    const std::string served = resolve_site_root((root_ / "site" / "file.txt").string());
    const std::string expected = canonical_text(root_ / "site" / "file.txt");
    EXPECT_TRUE(same_path(served, expected)) << served << " is not " << expected;
}

TEST_F(ResolveSiteRoot, RelativePathsStartAtTheCurrentDirectory)
{
    const std::string served = resolve_site_root(std::string("."));
    const std::string expected = canonical_text(fs::current_path());
    EXPECT_TRUE(same_path(served, expected)) << served << " is not " << expected;
}

TEST_F(ResolveSiteRoot, KeepsTheTextWhenItCannotBeCanonicalised)
{
    const std::vector<std::string> cases = {
        (root_ / "missing").string(),
#ifndef _WIN32
        (root_ / "missing" / ".." / "site").string(), // Windows takes ".." off first
#endif
        "",
        (root_ / "site").string() + std::string(1, '\0') + "x",
    };
    for (const auto& typed : cases) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(resolve_site_root(typed), typed);
    }
}

TEST_F(ResolveSiteRoot, WithoutADirectoryServesTheExecutablesDirectory)
{
    // Where the build put this test program, as the build system tells it.
    const fs::path built_in = OMBRIX_UNIT_TESTS_DIR;
    const std::string served = resolve_site_root(std::nullopt);
    EXPECT_TRUE(fs::equivalent(served, built_in)) << served << " is not " << built_in;
    EXPECT_TRUE(same_path(served, canonical_text(built_in))) << served;
}

} // namespace
