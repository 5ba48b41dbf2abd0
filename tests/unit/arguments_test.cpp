#include "startup/arguments.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using ombrix::startup::parse_arguments;
using ombrix::startup::parse_port_number;

struct ArgumentsCase {
    std::vector<std::string> arguments; // after the program's own name
    std::optional<std::string> directory;
    std::optional<std::uint16_t> port;
    bool open_browser;
};

std::string describe(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const auto& argument : arguments) text += "[" + argument + "]";
    return text;
}

TEST(ParseArguments, ClassifiesEachArgument)
{
    const std::vector<ArgumentsCase> cases = {
        {{}, std::nullopt, std::nullopt, true},
        {{"--no-open"}, std::nullopt, std::nullopt, false},
        {{"--no-open", "--no-open"}, std::nullopt, std::nullopt, false},
        // The last port number wins.
        {{"9000", "9001"}, std::nullopt, 9001, true},
        {{"+8000"}, std::nullopt, 8000, true},
        {{"0008080"}, std::nullopt, 8080, true},
        {{"65535"}, std::nullopt, 65535, true},
        {{"0"}, std::nullopt, 0, true},
        // Only the value is limited, not the number of digits.
        {{"000000000000000000000000065535"}, std::nullopt, 65535, true},
        // Not port numbers, so directories.
        {{"65536"}, "65536", std::nullopt, true},
        {{"99999999999999999999999999"}, "99999999999999999999999999", std::nullopt, true},
        {{"-8000"}, "-8000", std::nullopt, true},
        {{"++80"}, "++80", std::nullopt, true},
        {{"+"}, "+", std::nullopt, true},
        {{"-"}, "-", std::nullopt, true},
        {{"8080x"}, "8080x", std::nullopt, true},
        {{" 8080"}, " 8080", std::nullopt, true},
        {{"8080 "}, "8080 ", std::nullopt, true},
        {{"80 80"}, "80 80", std::nullopt, true},
        {{"\xEF\xBC\x98\xEF\xBC\x90"}, "\xEF\xBC\x98\xEF\xBC\x90", std::nullopt, true}, // full-width digits
        {{""}, "", std::nullopt, true},
        // The last directory wins; the switch is case-sensitive and exact.
        {{"a", "b"}, "b", std::nullopt, true},
        {{"--NO-OPEN"}, "--NO-OPEN", std::nullopt, true},
        {{"--no-open "}, "--no-open ", std::nullopt, true},
        {{"-no-open"}, "-no-open", std::nullopt, true},
        {{"d\xC3\xA9j\xC3\xA0 vu"}, "d\xC3\xA9j\xC3\xA0 vu", std::nullopt, true},
        // Any order, mixed.
        {{"site", "8081", "--no-open"}, "site", 8081, false},
        {{"--no-open", "8080", "x", "8081", "y"}, "y", 8081, false},
        {{"x", "", "9000"}, "", 9000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.arguments));
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "ombrix-server");
        auto settings = parse_arguments(arguments);
        ASSERT_TRUE(settings.has_value());
        EXPECT_EQ(settings->directory, c.directory);
        EXPECT_EQ(settings->port, c.port);
        EXPECT_EQ(settings->open_browser, c.open_browser);
    }
}

TEST(ParseArguments, ProgramNameIsNeverClassified)
{
    const std::vector<std::string> arguments = {"8080"};
    auto settings = parse_arguments(arguments);
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->port, std::nullopt);
    EXPECT_EQ(settings->directory, std::nullopt);
    EXPECT_TRUE(settings->open_browser);
}

TEST(ParseArguments, RejectsArgumentsThatAreNotUtf8)
{
    struct Case {
        std::vector<std::string> arguments; // program name included
        std::string shown;                  // ill-formed parts replaced by U+FFFD
    };
    const std::vector<Case> cases = {
        {{"ombrix-server", "a\xFF"
                           "b"},
         "a\xEF\xBF\xBD"
         "b"},
        {{"ombrix-server", "8080", "--no-open", "\xC0\xAF"}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // The program's own name is held to the same rule.
        {{"ombrix\xFE", "8080"}, "ombrix\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.arguments));
        auto settings = parse_arguments(c.arguments);
        ASSERT_FALSE(settings.has_value());
        EXPECT_EQ(settings.error().argument, c.shown);
    }
}

TEST(ParsePortNumber, AcceptsOptionalPlusAndAsciiDigitsUpTo65535)
{
    const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases = {
        {"0", 0},
        {"1", 1},
        {"+1", 1},
        {"080", 80},
        {"65535", 65535},
        {"+0065535", 65535},
        {"65536", std::nullopt},
        {"100000", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-1", std::nullopt},
        {"1+", std::nullopt},
        {"1 ", std::nullopt},
        {"0x50", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& [argument, expected] : cases) {
        SCOPED_TRACE("[" + argument + "]");
        EXPECT_EQ(parse_port_number(argument), expected);
    }
}

} // namespace
