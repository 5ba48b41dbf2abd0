#include "platform/path.hpp"

#include <cstdint>

#include "platform/file.hpp"
#include "platform/win32/errors.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/windows.hpp"
#include "text/ascii.hpp"

namespace ombrix::platform {
namespace {

// Length of the first component of `path` and the separator after it, if any.
std::size_t component_length(std::string_view path) noexcept
{
    std::size_t end = 0;
    while (end < path.size() && !is_path_separator(path[end])) ++end;
    return end < path.size() ? end + 1 : end;
}

// "server\share\" of a share path.
std::size_t share_length(std::string_view path) noexcept
{
    std::size_t server = component_length(path);
    return server + component_length(path.substr(server));
}

} // namespace

std::size_t path_root_length(std::string_view path) noexcept
{
    if (path.size() >= 2 && is_path_separator(path[0]) && is_path_separator(path[1])) {
        // "\\?\" and "\\.\": a drive, "UNC\server\share\", or a volume or device name.
        if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && is_path_separator(path[3])) {
            std::string_view rest = path.substr(4);
            if (rest.size() >= 4 && text::equals_ascii_lower(rest.substr(0, 3), "unc") && is_path_separator(rest[3]))
                return 8 + share_length(rest.substr(4));
            if (is_drive_designator(rest)) return 4 + 2 + (rest.size() > 2 && is_path_separator(rest[2]) ? 1 : 0);
            return 4 + component_length(rest);
        }
        return 2 + share_length(path.substr(2));
    }
    if (is_drive_designator(path)) return 2 + (path.size() > 2 && is_path_separator(path[2]) ? 1 : 0);
    return !path.empty() && is_path_separator(path[0]) ? 1 : 0;
}

Result<std::string> executable_path()
{
    auto path = win32::wide_text_of(
        [](wchar_t* buffer, DWORD size) { return ::GetModuleFileNameW(nullptr, buffer, size); });
    if (!path) return std::unexpected(path.error());
    return win32::from_wide(*path);
}

Result<std::string> canonical_path(std::string_view path)
{
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return std::unexpected(win32::error_from(ERROR_INVALID_NAME));
    std::wstring wide = win32::to_wide(path);
    // Backup semantics let a directory open; no access is needed to ask for its name. Owned, so
    // that it is closed however the name's buffer fares.
    const File opened(reinterpret_cast<std::intptr_t>(::CreateFileW(
        wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    if (!opened.is_open()) return win32::fail();
    HANDLE handle = reinterpret_cast<HANDLE>(opened.native());
    auto final_path = win32::wide_text_of([&](wchar_t* buffer, DWORD size) {
        return ::GetFinalPathNameByHandleW(handle, buffer, size, FILE_NAME_NORMALIZED);
    });
    if (!final_path) return std::unexpected(final_path.error());
    return win32::from_wide(*final_path);
}

} // namespace ombrix::platform
