#pragma once
// UTF-8 to and from the wide strings Win32 takes (Win32 layer only).

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/win32/errors.hpp"
#include "result.hpp"

namespace ombrix::platform::win32 {

std::wstring to_wide(std::string_view utf8);
std::string from_wide(std::wstring_view wide);

// The text a Win32 call writes into a caller's buffer, at any length. `call(buffer, size)`
// returns the characters written, 0 for a failure (with the last error set), or, when the text
// did not fit, the size needed or the size given; the buffer then grows and the call is repeated.
template <class Call>
Result<std::wstring> wide_text_of(Call&& call)
{
    // Most names fit within the classic path limit, so one call usually does.
    constexpr std::size_t first_size = MAX_PATH;
    std::wstring buffer(first_size, L'\0');
    for (;;) {
        DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return fail();
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(std::max<std::size_t>(length, buffer.size() * 2));
    }
}

} // namespace ombrix::platform::win32
