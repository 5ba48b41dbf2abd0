#include "startup/arguments.hpp"

#include <limits>

#include "text/decimal.hpp"
#include "text/utf8.hpp"

namespace ombrix::startup {

std::optional<std::uint16_t> parse_port_number(std::string_view argument) noexcept
{
    constexpr std::uint16_t max = std::numeric_limits<std::uint16_t>::max();
    auto value = text::parse_plus_decimal(argument, max);
    if (!value) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::expected<StartupSettings, InvalidArgument> parse_arguments(std::span<const std::string> arguments)
{
    for (const std::string& argument : arguments)
        if (!text::is_valid_utf8(argument))
            return std::unexpected(InvalidArgument{text::replace_ill_formed_utf8(argument)});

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
