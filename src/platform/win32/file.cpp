#include "platform/file.hpp"

#include <cstdint>

#include "platform/file_time.hpp"
#include "platform/win32/errors.hpp"
#include "platform/win32/plain_names.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/windows.hpp"

namespace ombrix::platform {
namespace {

using win32::fail;

// A File holds its HANDLE as an integer, so that the header names no Windows type.
// NOLINTNEXTLINE(performance-no-int-to-ptr): the integer was a HANDLE
HANDLE handle_of(const File& file) noexcept { return reinterpret_cast<HANDLE>(file.native()); }

std::unexpected<std::error_code> not_found() { return std::unexpected(win32::error_from(ERROR_FILE_NOT_FOUND)); }

} // namespace

// NOLINTNEXTLINE(performance-no-int-to-ptr): the integer was a HANDLE
void FileCloser::close(std::intptr_t handle) noexcept { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

Result<File> open_for_reading(std::string_view path)
{
    if (path.find('\0') != std::string_view::npos) return not_found();
    // Reading CON would block the worker on the console; a stream is not the file it hangs on.
    if (win32::names_stream_or_device(path)) return not_found();
    // "ombrix.html." is "ombrix.html" to Windows unless the root is in the "\\?\" form: refused
    // in both forms, so that a root that could not be canonicalised answers as one that was.
    if (win32::names_trailing_dot_or_space(path)) return not_found();
    std::wstring wide = win32::to_wide(path);
    // No FILE_FLAG_BACKUP_SEMANTICS: a directory does not open, and is answered as not found.
    HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail();
    return File(reinterpret_cast<std::intptr_t>(handle));
}

Result<FileInfo> file_info(const File& file)
{
    HANDLE handle = handle_of(file);
    // Pipes and character devices would block a worker or stream for ever.
    ::SetLastError(NO_ERROR);
    DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return fail();
    if (type != FILE_TYPE_DISK) return FileInfo{FileKind::other, 0};

    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) return fail();
    const DWORD attributes = information.dwFileAttributes;
    // open_for_reading follows links and never opens a directory, so today this handle is neither
    // and the tag changes nothing; the rule stays, for any handle opened otherwise.
    bool name_surrogate = false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return fail();
        name_surrogate = IsReparseTagNameSurrogate(tag.ReparseTag);
    }
    // A name surrogate (a symbolic link or junction) counts as a link, not as a directory.
    bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !name_surrogate;
    std::uint64_t length = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    // The change time is not in that record; a file system without one gives zero.
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return fail();
    const FileStamp stamp{ns_from_file_time(static_cast<std::uint64_t>(basic.LastWriteTime.QuadPart)),
                          ns_from_file_time(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart)),
                          information.dwVolumeSerialNumber,
                          (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    return FileInfo{directory ? FileKind::directory : FileKind::regular, length, stamp};
}

Result<std::size_t> read_some(const File& file, std::span<std::byte> buffer)
{
    DWORD wanted = buffer.size() < MAXDWORD ? static_cast<DWORD>(buffer.size()) : MAXDWORD;
    DWORD got = 0;
    if (!::ReadFile(handle_of(file), buffer.data(), wanted, &got, nullptr)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
        return fail();
    }
    return static_cast<std::size_t>(got);
}

Result<void> seek_to(const File& file, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(win32::error_from(ERROR_NEGATIVE_SEEK));
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(handle_of(file), distance, nullptr, FILE_BEGIN)) return fail();
    return {};
}

} // namespace ombrix::platform
