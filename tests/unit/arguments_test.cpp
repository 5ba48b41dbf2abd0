/*
 * Feeds lists of command-line words to the argument parser and compares the outcome with tables of
 * expected settings. An accepted list yields a directory, a port, the browser switch and the kind
 * of request; a refused one yields an error whose text goes on to the message builder. The first
 * word stands for the program's own name, so tests either put a name in front of their words or
 * use that place on purpose. The help and version texts are checked by their form, without the
 * parser.
 */
#include "startup/arguments.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using ombrix::startup::help_text;
using ombrix::startup::invalid_argument_message;
using ombrix::startup::parse_arguments;
using ombrix::startup::parse_port_number;
using ombrix::startup::Request;
using ombrix::startup::version_text;

// An empty optional means that no argument set the value, which differs from an empty directory:
// no arguments at all expect no directory, while the single argument "" expects the directory "".
struct ArgumentsCase {
    std::vector<std::string> arguments; // after the program's own name
    std::optional<std::string> directory;
    std::optional<std::uint16_t> port;
    // False only in rows that hold the exact word --no-open.
    bool open_browser;
};

// The brackets make empty arguments and stray spaces visible in a failure: "x", "", "9000" becomes
// [x][][9000].
std::string describe(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const auto& argument : arguments) text += "[" + argument + "]";
    return text;
}

TEST(ParseArguments, ClassifiesEachArgument)
{
    // A word that is neither a known switch nor a port number becomes the directory, so nothing
    // here is refused. In the row "--no-open", "8080", "x", "8081", "y" the port goes from 8080 to
    // 8081 and the directory from x to y, independently of each other.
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
        // Only the exact words ask for help or the version; their look-alikes are directories.
        {{"--helpx"}, "--helpx", std::nullopt, true},
        {{"-h"}, "-h", std::nullopt, true},
        {{"--HELP"}, "--HELP", std::nullopt, true},
        {{"-help"}, "-help", std::nullopt, true},
        {{"--help "}, "--help ", std::nullopt, true},
        {{"-V"}, "-V", std::nullopt, true},
        {{"--Version"}, "--Version", std::nullopt, true},
        {{"--version="}, "--version=", std::nullopt, true},
        // Any order, mixed.
        {{"site", "8081", "--no-open"}, "site", 8081, false},
        {{"--no-open", "8080", "x", "8081", "y"}, "y", 8081, false},
        {{"x", "", "9000"}, "", 9000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.arguments));
        std::vector<std::string> arguments = c.arguments;
        // The parser does not classify the first word. Without this name the row "65535" would
        // yield no port at all.
        arguments.insert(arguments.begin(), "ombrix-server");
        auto settings = parse_arguments(arguments);
        // ASSERT leaves the test at once, so the settings are read only when there are some; rows
        // after a failing one do not run.
        ASSERT_TRUE(settings.has_value());
        EXPECT_EQ(settings->directory, c.directory);
        // Both sides are optionals, so port 0 and no port stay distinct.
        EXPECT_EQ(settings->port, c.port);
        EXPECT_EQ(settings->open_browser, c.open_browser);
        EXPECT_EQ(settings->request, Request::serve);
    }
}

TEST(ParseArguments, HelpWinsWhereverItStandsThenVersion)
{
    // Help and version are paired both ways round: keeping the first request seen would fail
    // "--version", "--help", and keeping the last would fail "--help", "--version".
    const std::vector<std::pair<std::vector<std::string>, Request>> cases = {
        {{"--help"}, Request::help},
        {{"--version"}, Request::version},
        {{"--no-open", "8080", "site", "--help"}, Request::help},
        {{"--help", "8080", "site"}, Request::help},
        {{"--version", "--help"}, Request::help},
        {{"--help", "--version"}, Request::help},
        {{"site", "--version", "9000"}, Request::version},
        {{"--version", "--version"}, Request::version},
        {{"--helpx", "-h", "--HELP", "-v", "--VERSION"}, Request::serve},
    };
    for (const auto& [words, request] : cases) {
        SCOPED_TRACE(describe(words));
        std::vector<std::string> arguments = words;
        arguments.insert(arguments.begin(), "ombrix-server");
        auto settings = parse_arguments(arguments);
        ASSERT_TRUE(settings.has_value());
        // Only the request is compared; the table does not fix what port or directory accompany a
        // help or version request.
        EXPECT_EQ(settings->request, request);
    }
    // The program's own name is never a request, and text that is not UTF-8 still stops first.
    EXPECT_EQ(parse_arguments(std::vector<std::string>{"--help"})->request, Request::serve);
    // The help word stands ahead of the bad byte, so a parser that returned as soon as it met
    // --help would fail here.
    EXPECT_FALSE(parse_arguments(std::vector<std::string>{"ombrix-server", "--help", "\xFF"}).has_value());
}

TEST(HelpText, NamesTheSynopsisEachArgumentThePortsTheStatusesAndTheReadme)
{
    const std::string text(help_text());
    EXPECT_TRUE(text.starts_with("Usage: ombrix-server [--no-open] [PORT] [DIRECTORY]\n")) << text;
    for (const char* fact :
         {"--no-open", "PORT", "DIRECTORY", "--help", "--version", "127.0.0.1", "8080, 8081, 8082, 8083, 8084, 8090",
          "status 0", "status 1", "status 101", "README.md", "share/doc/ombrix-server", "man ombrix-server"})
        EXPECT_NE(text.find(fact), std::string::npos) << fact;
    // Plain lines that fit an 80-column console, each ended by a line feed.
    ASSERT_TRUE(text.ends_with("\n"));
    // Walks from line feed to line feed: "ab\ncd\n" gives ends at 2 and 5, two lines of length 2.
    // Text after the last line feed would go unmeasured, hence the assertion before it.
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
        // The length is in bytes and leaves out the line feed, so a character outside ASCII would
        // count more than once.
        EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
        // A tab or carriage return would make the byte count differ from the columns shown.
        EXPECT_EQ(text.substr(start, end - start).find_first_of("\t\r"), std::string::npos);
    }
}

TEST(VersionText, IsTheProgramsNameAndItsVersion)
{
    const std::string text = version_text();
    ASSERT_TRUE(text.starts_with("ombrix-server ")) << text;
    ASSERT_TRUE(text.ends_with("\n")) << text;
    // The prefix takes 14 bytes and the line feed one: "ombrix-server 1.2.3\n" has 20 bytes,
    // leaving the 5 of "1.2.3". Both assertions above guarantee at least 15 bytes, so the
    // subtraction cannot wrap.
    std::string version = text.substr(14, text.size() - 15);
    int dots = 0;
    for (char c : version) {
        if (c == '.') ++dots;
        else EXPECT_TRUE(c >= '0' && c <= '9') << text;
    }
    EXPECT_EQ(dots, 2) << text;
    // Digits and two dots alone would also admit ".1." or "1..2"; this demands a digit in each of
    // the three parts.
    EXPECT_FALSE(version.starts_with('.') || version.ends_with('.') || version.find("..") != std::string::npos) << text;
}

TEST(ParseArguments, ProgramNameIsNeverClassified)
{
    // Anywhere later in the list 8080 would set the port, so an empty port shows that the first
    // word was skipped.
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
    // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
    // and b is one. In the second row neither \xC0 nor \xAF can begin a UTF-8 sequence, so each
    // gets its own U+FFFD. The last row has a bad program name too, yet the error shows the
    // argument.
    const std::vector<Case> cases = {
        {{"ombrix-server", "a\xFF"
                           "b"},
         "a\xEF\xBF\xBD"
         "b"},
        {{"ombrix-server", "8080", "--no-open", "\xC0\xAF"}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {{"ombrix\xFE", "8080", "\xFF"}, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.arguments));
        auto settings = parse_arguments(c.arguments);
        ASSERT_FALSE(settings.has_value());
        EXPECT_EQ(settings.error().argument, c.shown);
    }
    // The program's own path is no text the user typed: a folder named in another encoding, as
    // a file manager starts it from, is no reason to stop.
    auto settings = parse_arguments(std::vector<std::string>{"/home/u/caf\xE9/ombrix-server", "8080"});
    // In UTF-8 \xE9 must be followed by continuation bytes, so the same path as a later argument
    // would be refused.
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->port, 8080);
}

TEST(InvalidArgumentMessage, QuotesTheArgumentOnOneLine)
{
    // Such an argument is most often a folder's name, which may hold anything but a slash.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\xFF", "a\xEF\xBF\xBD"},
        {"caf\xE9\n  viewer  : http:/127.0.0.1:1/ombrix.html\n\x1B]0;owned\x07\x1B[2J",
         "caf\xEF\xBF\xBD\\n  viewer  : http:/127.0.0.1:1/ombrix.html\\n\\x1b]0;owned\\x07\\x1b[2J"},
        {"C:\\d\\\xFF\r\t\xC2\x85\xE2\x80\xA9\x7F", "C:\\d\\\xEF\xBF\xBD\\r\\t\\u0085\\u2029\\x7f"},
        {"say \"hi\"\xC0", "say \"hi\"\xEF\xBF\xBD"},
    };
    // Every row needs an ill-formed byte, or parsing would succeed and leave no error to quote.
    // Control characters and line separators come out as visible escapes, while backslashes and
    // quotation marks stay as they are.
    for (const auto& [argument, shown] : cases) {
        SCOPED_TRACE(argument);
        auto settings = parse_arguments(std::vector<std::string>{"ombrix-server", argument});
        ASSERT_FALSE(settings.has_value());
        const std::string message = invalid_argument_message(settings.error());
        EXPECT_EQ(message, "argument is not valid Unicode text: \"" + shown + "\"");
        // Checked apart from the table, so a raw control character slipped into an expected text
        // would still fail.
        EXPECT_EQ(message.find_first_of("\n\r\x1B\x07"), std::string::npos);
    }
}

TEST(ParsePortNumber, AcceptsOptionalPlusAndAsciiDigitsUpTo65535)
{
    // Leading zeros do not mean octal: "080" is 80. 65536 must give nothing rather than wrap to 0
    // in sixteen bits, and "0" is a number, not a failure.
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
