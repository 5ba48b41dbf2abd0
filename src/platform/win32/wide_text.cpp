/*
 * Converts between UTF-8 and wide strings through an intermediate UTF-16 string.
 */
#include "platform/win32/wide_text.hpp"

#include "platform/utf16.hpp"

namespace ombrix::platform::win32 {

// The conversions copy unit by unit, which keeps every value only while both types have the same
// width.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring to_wide(std::string_view utf8)
{
    std::u16string wide = utf8_to_utf16(utf8);
    return std::wstring(wide.begin(), wide.end());
}

std::string from_wide(std::wstring_view wide) { return utf16_to_utf8(std::u16string(wide.begin(), wide.end())); }

} // namespace ombrix::platform::win32
