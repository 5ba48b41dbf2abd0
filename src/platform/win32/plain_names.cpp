#include "platform/win32/plain_names.hpp"

#include <array>

#include "platform/path.hpp"
#include "text/ascii.hpp"

namespace ombrix::platform::win32 {
namespace {

bool is_device_name(std::string_view component) noexcept
{
    // Windows looks at the name before the first dot, trailing blanks dropped.
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    constexpr std::array<std::string_view, 4> plain{"con", "prn", "aux", "nul"};
    for (std::string_view name : plain)
        if (text::equals_ascii_lower(stem, name)) return true;
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9')
        return text::equals_ascii_lower(stem.substr(0, 3), "com") || text::equals_ascii_lower(stem.substr(0, 3), "lpt");
    return false;
}

} // namespace

bool names_stream_or_device(std::string_view path) noexcept
{
    std::string_view rest = path.substr(path_root_length(path));
    if (rest.find(':') != std::string_view::npos) return true;
    if (path.starts_with("\\\\?\\")) return false; // taken literally: no device names
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !is_path_separator(rest[end])) ++end;
        if (is_device_name(rest.substr(0, end))) return true;
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    return false;
}

} // namespace ombrix::platform::win32
