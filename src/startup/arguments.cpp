#include "startup/arguments.hpp"

#include "text/utf8.hpp"

namespace ombrix::startup {

std::optional<std::uint16_t> parse_port_number(std::string_view argument) noexcept
{
    if (argument.starts_with('+')) argument.remove_prefix(1);
    if (argument.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : argument) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt; // leading zeros are fine, large values are not
    }
    return static_cast<std::uint16_t>(value);
}

std::expected<StartupSettings, InvalidArgument> parse_arguments(std::span<const std::string> arguments)
{
    for (const std::string& argument : arguments)
        if (!text::is_valid_utf8(argument)) return std::unexpected(InvalidArgument{text::replace_ill_formed_utf8(argument)});

    StartupSettings settings;
    for (const std::string& argument : arguments.subspan(arguments.empty() ? 0 : 1)) {
        if (argument == "--no-open") {
            settings.open_browser = false;
        } else if (auto port = parse_port_number(argument)) {
            settings.port = port;
        } else {
            settings.directory = argument;
        }
    }
    return settings;
}

} // namespace ombrix::startup
