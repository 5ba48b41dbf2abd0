#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrix::resolve {

// `site_root` followed by the plain names of `relative_path`, split at "/" and "\". Empty and
// "." segments are skipped; "..", a drive designator anywhere, or a path that begins with a
// backslash refuses the whole path (nothing). Only plain names ever reach the result, so it
// cannot leave the site root by its text.
std::optional<std::string> join_under_root(std::string_view site_root, std::string_view relative_path);

} // namespace ombrix::resolve
