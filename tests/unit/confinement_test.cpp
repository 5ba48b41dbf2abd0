// Whatever a target says, only files beneath the site root are ever opened.

#include "resolve/resolve_target.hpp"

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
        root_ = base_ / "site";
        fs::create_directories(root_ / "sub");
        std::ofstream(base_ / "secret") << "outside";
        std::ofstream(root_ / "inside") << "inside";
        std::ofstream(root_ / "sub" / "inside") << "inside";
        root_ = fs::canonical(root_);
    }
    TempDirectory temp_{"ombrix-confinement-"};
    fs::path base_ = temp_.path();
    fs::path root_;
};

TEST_F(Confinement, RandomTargetsNeverOpenAFileOutsideTheRoot)
{
    // Pieces that spell parent steps, separators and drives in every way a target can.
    const std::array<std::string, 22> pieces = {
        "/", "\\", ".", "..", "%2e", "%2E", "%2f", "%2F", "%5c", "%5C", "%252e", "secret",
        "inside", "sub", "site", "C:", "c%3a", "%00", "%C0%AE", "%", "?", "%3F"};
    std::mt19937 generator(20261213);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 9);
    const std::string root_prefix = root_.string() + "/";
    int files = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string target = "/";
        for (int n = length(generator); n > 0; --n) target += pieces[pick(generator)];
        auto resolution = resolve_target(root_.string(), target);
        if (resolution.outcome != Outcome::file) continue;
        ++files;
        std::string opened = fs::canonical(resolution.joined_path).string();
        ASSERT_TRUE(opened.starts_with(root_prefix)) << "target " << target << " opened " << opened;
    }
    // The property means little unless files were reached at all.
    EXPECT_GT(files, 100);
}

} // namespace
