#pragma once
// The command line, classified into the start-up settings.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ombrix::startup {

// What the command line asks for: serving, or one text on standard output instead.
enum class Request : std::uint8_t { serve, help, version };

struct StartupSettings {
    std::optional<std::string> directory; // as typed
    std::optional<std::uint16_t> port;    // absent: walk the preferred ports
    bool open_browser = true;
    Request request = Request::serve; // "--help" wherever it stands, else "--version"
};

// An argument (or the program's own name) that is not valid UTF-8.
struct InvalidArgument {
    std::string argument; // ill-formed parts replaced, so it can be shown
};

// The fatal stop's one line for `invalid`: the argument quoted, its control characters escaped
// (text::escape_controls).
std::string invalid_argument_message(const InvalidArgument& invalid);

// Reads an optional "+" and one or more ASCII digits worth at most 65535.
std::optional<std::uint16_t> parse_port_number(std::string_view argument) noexcept;

// Classifies `arguments` (the program's own name first, skipped but checked): "--help" and
// "--version" (exactly these words; help wins over the version, both over serving), "--no-open",
// port numbers (the last one wins) and anything else as the directory (the last one wins).
// Every argument must be UTF-8, "--help" among them or not.
std::expected<StartupSettings, InvalidArgument> parse_arguments(std::span<const std::string> arguments);

// What "--help" prints: the synopsis, each argument, the port policy, the exit statuses and
// where the README is; lines of at most 79 columns, each ended by a line feed.
std::string_view help_text() noexcept;

// What "--version" prints: "ombrix-server <version>" and a line feed, the version project() gives.
std::string version_text();

} // namespace ombrix::startup
