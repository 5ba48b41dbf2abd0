#pragma once
// Names that Windows does not take as files (Win32 layer only).

#include <string_view>

namespace ombrix::platform::win32 {

// Whether `path` would reach something other than a plain file or directory: a ":" after its
// root names an alternate data stream, and unless the path is in the "\\?\" form a component
// CON, PRN, AUX, NUL, COM1-COM9 or LPT1-LPT9 (any case, with or without an extension or
// trailing blanks) names a device.
bool names_stream_or_device(std::string_view path) noexcept;

// Whether a component after the root of `path`, other than "." and "..", ends in a dot or a
// space. Outside the "\\?\" form Windows drops those, so "ombrix.html." would open
// "ombrix.html"; in that form they are kept and name a file that Windows' own tools cannot
// handle. Either way such a name is refused, whatever form the path takes.
bool names_trailing_dot_or_space(std::string_view path) noexcept;

} // namespace ombrix::platform::win32
