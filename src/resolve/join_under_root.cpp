#include "resolve/join_under_root.hpp"

#include "platform/path.hpp"

namespace ombrix::resolve {
namespace {

bool is_segment_separator(char c) noexcept { return c == '/' || c == '\\'; }

} // namespace

std::optional<std::string> join_under_root(std::string_view site_root, std::string_view relative_path)
{
    // On Windows a leading backslash means a drive root, a share or a device.
    if (relative_path.starts_with('\\')) return std::nullopt;

    std::string joined(site_root);
    std::size_t start = 0;
    while (start <= relative_path.size()) {
        std::size_t end = start;
        while (end < relative_path.size() && !is_segment_separator(relative_path[end])) ++end;
        std::string_view segment = relative_path.substr(start, end - start);
        start = end + 1;

        if (segment.empty() || segment == ".") continue;
        if (segment == ".." || platform::is_drive_designator(segment)) return std::nullopt;
        // An empty root stays relative rather than becoming the file-system root.
        if (!joined.empty() && !platform::is_path_separator(joined.back())) joined += platform::path_separator;
        joined += segment;
    }
    return joined;
}

} // namespace ombrix::resolve
