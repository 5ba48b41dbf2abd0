/*
 * Sorts the command line into start-up settings and supplies the texts for help, version and a bad
 * argument. Parsing makes two passes: the first rejects ill-formed UTF-8, the second tries each
 * argument as an option, then as a port, and takes what remains as the directory.
 */
#include "startup/arguments.hpp"

#include <limits>

#include "text/control_escapes.hpp"
#include "text/decimal.hpp"
#include "text/utf8.hpp"

namespace ombrix::startup {

std::string invalid_argument_message(const InvalidArgument& invalid)
{
    return "argument is not valid Unicode text: \"" + text::escape_controls(invalid.argument) + "\"";
}

std::optional<std::uint16_t> parse_port_number(std::string_view argument) noexcept
{
    constexpr std::uint16_t max = std::numeric_limits<std::uint16_t>::max();
    auto value = text::parse_plus_decimal(argument, max);
    if (!value) return std::nullopt;
    // The bound passed to the parser is the largest 16-bit value, so the narrowing loses nothing.
    return static_cast<std::uint16_t>(*value);
}

std::expected<StartupSettings, InvalidArgument> parse_arguments(std::span<const std::string> arguments)
{
    // The program's own name is left out: it is the path a file manager or a shell started it
    // by, not text the user typed, and nothing reads it.
    const std::span<const std::string> typed = arguments.subspan(arguments.empty() ? 0 : 1);
    // Checked before anything is classified, so an ill-formed argument is reported even when
    // "--help" stands before it.
    for (const std::string& argument : typed)
        if (!text::is_valid_utf8(argument))
            return std::unexpected(InvalidArgument{text::replace_ill_formed_utf8(argument)});

    StartupSettings settings;
    for (const std::string& argument : typed) {
        if (argument == "--help") {
            settings.request = Request::help;
        } else if (argument == "--version") {
            // Replaces only the default, so "--help --version" and "--version --help" both end as
            // help.
            if (settings.request == Request::serve) settings.request = Request::version;
        } else if (argument == "--no-open") {
            settings.open_browser = false;
        } else if (auto port = parse_port_number(argument)) {
            // A later port overwrites this one: "8080 9000" leaves 9000.
            settings.port = port;
        } else {
            // Reached by whatever is neither an option nor a port in range, so "65536" or a
            // mistyped option becomes the directory instead of an error.
            settings.directory = argument;
        }
    }
    return settings;
}

std::string_view help_text() noexcept
{
    // The view refers to a string literal and stays valid for the whole run. Ports, exit statuses
    // and option names are spelled out here by hand, so a change to any of them must be repeated
    // in this text.
    return "Usage: ombrix-server [--no-open] [PORT] [DIRECTORY]\n"
           "\n"
           "Serves DIRECTORY over HTTP/1.1 on 127.0.0.1 only, prints where, and opens\n"
           "http://127.0.0.1:PORT/ombrix.html in the default browser. It runs until its\n"
           "window is closed or it is interrupted (Ctrl+C).\n"
           "\n"
           "Arguments, in any order:\n"
           "  --no-open   do not open the browser\n"
           "  PORT        an optional \"+\" and decimal digits, at most 65535; 0 lets the\n"
           "              system choose. The last one given wins.\n"
           "  DIRECTORY   any other argument: the directory to serve; the last one given\n"
           "              wins. Without one, the folder that holds the program is served.\n"
           "  --help      print this help and end, wherever it stands\n"
           "  --version   print the version and end\n"
           "Only these exact words are options: -h or --HELP is a directory.\n"
           "\n"
           "Port: with PORT the server listens there or ends. Without one it takes the\n"
           "first free port of 8080, 8081, 8082, 8083, 8084, 8090, then one the system\n"
           "chooses.\n"
           "\n"
           "Exit status 0 after --help or --version, status 1 when PORT cannot be bound,\n"
           "status 101 after any other start-up failure; otherwise it never ends by\n"
           "itself.\n"
           "\n"
           "More in README.md: in share/doc/ombrix-server/ where the program is\n"
           "installed, beside it in the Windows zip; on Linux also man ombrix-server.\n";
}

// Adjacent literals are joined at compile time, so OMBRIX_VERSION must expand to a string literal.
std::string version_text() { return "ombrix-server " OMBRIX_VERSION "\n"; }

} // namespace ombrix::startup
