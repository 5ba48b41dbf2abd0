#pragma once
// The directory that is served.

#include <optional>
#include <string>
#include <string_view>

namespace ombrix::startup {

// `path` without its last component; nothing when it has no parent.
std::optional<std::string> parent_directory(std::string_view path);

// The canonical form of `directory` (or, without one, of the executable's directory, else
// "."), or that text unchanged when it cannot be canonicalised. Never fails.
std::string resolve_site_root(const std::optional<std::string>& directory);

} // namespace ombrix::startup
