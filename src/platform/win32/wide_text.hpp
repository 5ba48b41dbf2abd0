#pragma once
// UTF-8 to and from the wide strings Win32 takes (Win32 layer only).

#include <string>
#include <string_view>

namespace ombrix::platform::win32 {

std::wstring to_wide(std::string_view utf8);
std::string from_wide(std::wstring_view wide);

} // namespace ombrix::platform::win32
