#include "http/request/loopback_host.hpp"

#include <array>

#include "text/ascii.hpp"
#include "text/decimal.hpp"

namespace ombrix::http {
namespace {

// A port after the host name: any run of ASCII digits, even none (nothing looks at its value).
bool is_port_digits(std::string_view text) noexcept
{
    for (char c : text)
        if (!text::is_ascii_digit(c)) return false;
    return true;
}

bool is_loopback_ipv4(std::string_view host) noexcept
{
    std::array<std::string_view, 4> parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::size_t dot = host.find('.');
        if ((i < 3) != (dot != std::string_view::npos)) return false;
        parts[i] = host.substr(0, dot);
        host = i < 3 ? host.substr(dot + 1) : std::string_view{};
    }
    for (std::string_view part : parts)
        if (part.size() > 3 || !text::parse_decimal(part, 255)) return false;
    return parts[0] == "127";
}

// "localhost" or a name under it, also in the absolute form with one trailing dot that
// browsers send as typed ("localhost.", "app.localhost.").
bool is_localhost_name(std::string_view name) noexcept
{
    if (name.ends_with('.')) name.remove_suffix(1);
    constexpr std::string_view suffix = ".localhost";
    bool under_localhost =
        name.size() > suffix.size() && text::equals_ascii_lower(name.substr(name.size() - suffix.size()), suffix);
    return under_localhost || text::equals_ascii_lower(name, "localhost");
}

} // namespace

bool is_loopback_host(std::string_view host) noexcept
{
    std::string_view name = host;
    std::string_view port_part;
    if (host.starts_with('[')) {
        std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        name = host.substr(0, close + 1);
        port_part = host.substr(close + 1);
    } else if (std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port_part = host.substr(colon);
    }
    if (!port_part.empty() && (port_part[0] != ':' || !is_port_digits(port_part.substr(1)))) return false;

    return is_localhost_name(name) || text::equals_ascii_lower(name, "[::1]") || is_loopback_ipv4(name);
}

} // namespace ombrix::http
