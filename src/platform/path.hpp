#pragma once
// Path conventions of the host and the two path queries start-up needs.

#include <cstddef>
#include <string>
#include <string_view>

#include "result.hpp"
#include "text/ascii.hpp"

namespace ombrix::platform {

#ifdef _WIN32
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif

// Whether `c` separates path components on this host.
constexpr bool is_path_separator(char c) noexcept
{
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// Whether `text` begins with a drive designator ("C:", "c:x"): a letter, then a colon. The same
// on every host: a request path that names a drive is refused on Linux too.
constexpr bool is_drive_designator(std::string_view text) noexcept
{
    return text.size() >= 2 && text::is_ascii_letter(text[0]) && text[1] == ':';
}

// Length of the root that begins `path` ("/" here; "C:\", "C:", "\\?\C:\", "\\server\share\"
// and the like on Windows), 0 for a relative path. Taking a parent never cuts into it.
std::size_t path_root_length(std::string_view path) noexcept;

// Full path of the running executable, UTF-8 where the system allows. On Linux and macOS every
// symbolic link in it is resolved: a program started through a link gets its target's path.
Result<std::string> executable_path();

// Absolute final path of an existing object, every link, "." and ".." resolved; relative
// paths are taken from the current directory. Fails for a path holding NUL.
Result<std::string> canonical_path(std::string_view path);

} // namespace ombrix::platform
