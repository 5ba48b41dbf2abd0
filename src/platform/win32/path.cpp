#include "platform/path.hpp"

#include <cstdint>

#include "platform/file.hpp"
#include "platform/win32/errors.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/windows.hpp"
#include "text/ascii.hpp"

namespace ombrix::platform {
namespace {

constexpr std::size_t share_prefix_length = 2;  // "\\" before "server\share\"
constexpr std::size_t device_prefix_length = 4; // "\\?\" or "\\.\"
constexpr std::string_view unc_name = "unc";    // "\\?\UNC\server\share\", any case
constexpr std::size_t unc_prefix_length = device_prefix_length + unc_name.size() + 1;
constexpr std::size_t drive_length = 2; // "C:"

// Length of a drive designator and the separator after it, if any.
std::size_t drive_root_length(std::string_view path) noexcept
{
    return drive_length + (path.size() > drive_length && is_path_separator(path[drive_length]) ? 1 : 0);
}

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
    if (path.size() >= share_prefix_length && is_path_separator(path[0]) && is_path_separator(path[1])) {
        // "\\?\" and "\\.\": a drive, "UNC\server\share\", or a volume or device name.
        if (path.size() >= device_prefix_length && (path[2] == '?' || path[2] == '.') && is_path_separator(path[3])) {
            std::string_view rest = path.substr(device_prefix_length);
            if (rest.size() > unc_name.size() && text::equals_ascii_lower(rest.substr(0, unc_name.size()), unc_name) &&
                is_path_separator(rest[unc_name.size()]))
                return unc_prefix_length + share_length(path.substr(unc_prefix_length));
            if (is_drive_designator(rest)) return device_prefix_length + drive_root_length(rest);
            return device_prefix_length + component_length(rest);
        }
        return share_prefix_length + share_length(path.substr(share_prefix_length));
    }
    if (is_drive_designator(path)) return drive_root_length(path);
    return !path.empty() && is_path_separator(path[0]) ? 1 : 0;
}

Result<std::string> executable_path()
{
    auto path =
        win32::wide_text_of([](wchar_t* buffer, DWORD size) { return ::GetModuleFileNameW(nullptr, buffer, size); });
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
    const File opened(reinterpret_cast<std::intptr_t>(
        ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    if (!opened.is_open()) return win32::fail();
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the integer was a HANDLE
    HANDLE handle = reinterpret_cast<HANDLE>(opened.native());
    auto final_path = win32::wide_text_of([&](wchar_t* buffer, DWORD size) {
        return ::GetFinalPathNameByHandleW(handle, buffer, size, FILE_NAME_NORMALIZED);
    });
    if (!final_path) return std::unexpected(final_path.error());
    return win32::from_wide(*final_path);
}

} // namespace ombrix::platform
