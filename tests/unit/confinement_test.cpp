// Whatever a target says, only files beneath the site root are ever opened.

#include "resolve/resolve_target.hpp"

#include "platform/path.hpp"

#include <gtest/gtest.h>

#include "temp_directory.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using ombrix::resolve::Outcome;
using ombrix::resolve::resolve_target;

class Confinement : public testing::Test {
protected:
    void SetUp() override
    {
        const fs::path site = base_ / "site";
        fs::create_directories(site / "sub");
        std::ofstream(base_ / "secret") << "outside";
        std::ofstream(site / "inside") << "inside";
        std::ofstream(site / "sub" / "inside") << "inside";
        // The root as the server holds it: canonical, so in the "\\?\" form on Windows.
        auto canonical = ombrix::platform::canonical_path(site.string());
        ASSERT_TRUE(canonical) << canonical.error().message();
        root_ = *canonical;
    }
    TempDirectory temp_{"ombrix-confinement-"};
    fs::path base_ = temp_.path();
    std::string root_;
};

TEST_F(Confinement, RandomTargetsNeverOpenAFileOutsideTheRoot)
{
    // Pieces that spell parent steps, separators and drives in every way a target can.
    const std::array<std::string, 22> pieces = {
        "/",      "\\",     ".",   "..",   "%2e", "%2E",  "%2f", "%2F",    "%5c", "%5C", "%252e",
        "secret", "inside", "sub", "site", "C:",  "c%3a", "%00", "%C0%AE", "%",   "?",   "%3F"};
    std::mt19937 generator(20261213);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 9);
    const std::string root_prefix = root_ + ombrix::platform::path_separator;
    int files = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string target = "/";
        for (int n = length(generator); n > 0; --n) target += pieces[pick(generator)];
        auto resolution = resolve_target(root_, target);
        if (resolution.outcome != Outcome::file) continue;
        ++files;
        // Every link, "." and ".." resolved, as the root was.
        auto opened = ombrix::platform::canonical_path(resolution.joined_path);
        ASSERT_TRUE(opened) << "target " << target << " opened " << resolution.joined_path;
        ASSERT_TRUE(opened->starts_with(root_prefix)) << "target " << target << " opened " << *opened;
    }
    // The property means little unless files were reached at all.
    EXPECT_GT(files, 100);
}

} // namespace
