/*
 * Picks the directory to serve and canonicalises it. Each failure falls back to a simpler value,
 * down to the working directory or the uncanonicalised text, so the caller sees no error.
 */
#include "startup/site_root.hpp"

#include "platform/path.hpp"

namespace ombrix::startup {

std::optional<std::string> parent_directory(std::string_view path)
{
    const std::size_t root = platform::path_root_length(path);
    std::size_t end = path.size();
    while (end > root && platform::is_path_separator(path[end - 1])) --end; // "a/b/" names b
    std::size_t last = end;
    while (last > root && !platform::is_path_separator(path[last - 1])) --last;
    if (last == end) return std::nullopt; // nothing but a root: no last component to cut
    // Separators before the last component go too, but the root stays whole: with a root length of
    // 1, "/a//b/" gives "/a" and "/b" gives "/".
    std::size_t parent_end = last;
    while (parent_end > root && platform::is_path_separator(path[parent_end - 1])) --parent_end;
    if (parent_end == 0) return std::nullopt; // a bare name
    return std::string(path.substr(0, parent_end));
}

std::string resolve_site_root(const std::optional<std::string>& directory)
{
    std::string chosen;
    if (directory) {
        chosen = *directory;
    } else {
        auto executable = platform::executable_path();
        auto parent = executable ? parent_directory(*executable) : std::nullopt;
        chosen = parent ? *parent : ".";
    }
    auto canonical = platform::canonical_path(chosen);
    return canonical ? *canonical : chosen;
}

} // namespace ombrix::startup
