#pragma once
// Win32 and Winsock failures as error values (Win32 layer only).

#include <expected>
#include <system_error>

#include "platform/win32/windows.hpp"

namespace ombrix::platform::win32 {

inline std::error_code error_from(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

// The calling thread's last Win32 error (files, processes, threads, the console).
inline std::unexpected<std::error_code> fail() { return std::unexpected(error_from(::GetLastError())); }

// The calling thread's last Winsock error.
inline std::unexpected<std::error_code> socket_fail()
{
    return std::unexpected(error_from(static_cast<DWORD>(::WSAGetLastError())));
}

} // namespace ombrix::platform::win32
