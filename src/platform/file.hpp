#pragma once
// Files opened for reading, their metadata and positioned reads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/unique_handle.hpp"
#include "result.hpp"

namespace ombrix::platform {

struct FileCloser {
    static void close(std::intptr_t handle) noexcept;
};

// An owned file handle; closes itself. Movable, not copyable.
using File = UniqueHandle<FileCloser>;

enum class FileKind : std::uint8_t { regular, directory, other };

// What changes when a file's content does: its last modification at the system's full
// resolution; its last change, which no program can set back as it can the modification time;
// and which file it is (a file renamed over another is a different file).
struct FileStamp {
    // Since 1970-01-01 00:00:00 UTC; a time outside 1677..2262 is held as file_time.hpp says.
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0; // likewise: the inode's change time, or the Windows change time
    std::uint64_t volume = 0;    // the device, or the volume's serial number
    std::uint64_t index = 0;     // the inode, or the file index on that volume

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct FileInfo {
    FileKind kind;
    std::uint64_t length;
    FileStamp stamp{};
};

// Opens an existing file (UTF-8 path) for reading only, letting others read, write, rename
// and delete it meanwhile. Never creates or truncates, and never waits on the open
// (a named pipe without a writer opens at once). A path holding NUL fails.
Result<File> open_for_reading(std::string_view path);

// Kind, length and stamp of the open file itself, not of whatever its path names now.
Result<FileInfo> file_info(const File& file);

// One blocking read at the current position; 0 means end of file. Interrupted reads are repeated.
Result<std::size_t> read_some(const File& file, std::span<std::byte> buffer);

// Sets the position to an absolute offset.
Result<void> seek_to(const File& file, std::uint64_t offset);

} // namespace ombrix::platform
