#include "startup/site_root.hpp"

#include <gtest/gtest.h>

#include "temp_directory.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ombrix::startup::parent_directory;
using ombrix::startup::resolve_site_root;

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
        {"//a", "/"},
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
    const std::string expected = fs::canonical(root_ / "site").string();
    // "." and ".." steps are resolved.
    for (const fs::path& typed : {root_ / "site", root_ / "site" / "sub" / ".." / "." / ""}) {
        SCOPED_TRACE(typed.string());
        EXPECT_EQ(resolve_site_root(typed.string()), expected);
    }
}

TEST_F(ResolveSiteRoot, FollowsLinks)
{
    std::error_code error;
    fs::create_directory_symlink(root_ / "site" / "sub", root_ / "link", error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    EXPECT_EQ(resolve_site_root((root_ / "link").string()), fs::canonical(root_ / "site" / "sub").string());
}

TEST_F(ResolveSiteRoot, APathNamingAFileIsCanonicalisedToo)
{
    EXPECT_EQ(resolve_site_root((root_ / "site" / "file.txt").string()),
              fs::canonical(root_ / "site" / "file.txt").string());
}

TEST_F(ResolveSiteRoot, RelativePathsStartAtTheCurrentDirectory)
{
    EXPECT_EQ(resolve_site_root(std::string(".")), fs::canonical(fs::current_path()).string());
}

TEST_F(ResolveSiteRoot, KeepsTheTextWhenItCannotBeCanonicalised)
{
    const std::vector<std::string> cases = {
        (root_ / "missing").string(),
        (root_ / "missing" / ".." / "site").string(),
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
    EXPECT_EQ(served, fs::canonical(built_in).string());
}

} // namespace
