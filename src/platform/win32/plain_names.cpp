/*
 * Judges a path by its text alone, without touching the file system. Both public checks skip the
 * root with path_root_length; any_component then cuts the rest at separators and hands each piece
 * to a predicate until one matches.
 */
#include "platform/win32/plain_names.hpp"

#include <array>

#include "platform/path.hpp"
#include "text/ascii.hpp"

namespace ombrix::platform::win32 {
namespace {

// The whole stem must match: "Con .txt" shrinks to "Con" and is a device, while "console" is not.
bool is_device_name(std::string_view component) noexcept
{
    // Windows looks at the name before the first dot, trailing blanks dropped.
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    constexpr std::array<std::string_view, 4> plain{"con", "prn", "aux", "nul"};
    for (std::string_view name : plain)
        if (text::equals_ascii_lower(stem, name)) return true;
    // "com10" has five characters and "com0" fails the digit range, so neither counts as a device.
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9')
        return text::equals_ascii_lower(stem.substr(0, 3), "com") || text::equals_ascii_lower(stem.substr(0, 3), "lpt");
    return false;
}

bool ends_in_dot_or_space(std::string_view component) noexcept
{
    if (component == "." || component == "..") return false; // steps, not names
    return component.ends_with('.') || component.ends_with(' ');
}

// Whether `test` holds for any component of `path` after its root.
template <typename Test>
bool any_component(std::string_view path, Test test) noexcept
{
    std::string_view rest = path.substr(path_root_length(path));
    while (!rest.empty()) {
        // Doubled separators give an empty component, which neither predicate matches.
        std::size_t end = 0;
        while (end < rest.size() && !is_path_separator(rest[end])) ++end;
        if (test(rest.substr(0, end))) return true;
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    return false;
}

} // namespace

bool names_stream_or_device(std::string_view path) noexcept
{
    // Skipping the root spares the colon of "C:\". This test precedes the "\\?\" exit, so a later
    // colon is refused in that form too.
    if (path.substr(path_root_length(path)).find(':') != std::string_view::npos) return true;
    if (path.starts_with("\\\\?\\")) return false; // taken literally: no device names
    return any_component(path, is_device_name);
}

bool names_trailing_dot_or_space(std::string_view path) noexcept { return any_component(path, ends_in_dot_or_space); }

} // namespace ombrix::platform::win32
