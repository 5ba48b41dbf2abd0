#pragma once
// The command line, classified into the start-up settings.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace ombrix::startup {

struct StartupSettings {
    std::optional<std::string> directory; // as typed
    std::optional<std::uint16_t> port;    // absent: walk the preferred ports
    bool open_browser = true;
};

// An argument (or the program's own name) that is not valid UTF-8.
struct InvalidArgument {
    std::string argument; // ill-formed parts replaced, so it can be shown
};

// Reads an optional "+" and one or more ASCII digits worth at most 65535.
std::optional<std::uint16_t> parse_port_number(std::string_view argument) noexcept;

// Classifies `arguments` (the program's own name first, skipped but checked): "--no-open",
// port numbers (the last one wins) and anything else as the directory (the last one wins).
std::expected<StartupSettings, InvalidArgument> parse_arguments(std::span<const std::string> arguments);

} // namespace ombrix::startup
