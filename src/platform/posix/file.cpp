/*
 * Opens a path read-only and returns a handle; status, reads and seeks then go through that
 * handle's descriptor, so renaming or replacing the path midway does not switch files. Reads and
 * seeks share the descriptor's one position, so users of the same handle must not interleave them.
 * Failed system calls come back as errno values.
 */
#include "platform/file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_time.hpp"
#include "platform/posix/errors.hpp"

namespace ombrix::platform {
namespace {

using posix::fail;
using posix::fd_of;

std::int64_t ns_of(const struct timespec& time)
{
    return ns_from_seconds(static_cast<std::int64_t>(time.tv_sec), static_cast<std::int64_t>(time.tv_nsec));
}

} // namespace

void FileCloser::close(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }

Result<File> open_for_reading(std::string_view path)
{
    // The system call stops at the first NUL: "a\0b" would open "a".
    if (path.find('\0') != std::string_view::npos)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    std::string terminated(path);
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; it changes
    // nothing for regular files and directories, whose reads always block.
    int fd = -1;
    do {
        fd = ::open(terminated.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail();
    return File(fd);
}

Result<FileInfo> file_info(const File& file)
{
    struct stat status{};
    // For a directory or special file, st_size is not a count of readable bytes, so check the kind
    // first.
    if (::fstat(fd_of(file), &status) != 0) return fail();
    FileKind kind = S_ISREG(status.st_mode)   ? FileKind::regular
                    : S_ISDIR(status.st_mode) ? FileKind::directory
                                              : FileKind::other;
#ifdef __APPLE__
    const std::int64_t modified = ns_of(status.st_mtimespec), changed = ns_of(status.st_ctimespec);
#else
    const std::int64_t modified = ns_of(status.st_mtim), changed = ns_of(status.st_ctim);
#endif
    const FileStamp stamp{modified, changed, static_cast<std::uint64_t>(status.st_dev),
                          static_cast<std::uint64_t>(status.st_ino)};
    return FileInfo{kind, static_cast<std::uint64_t>(status.st_size), stamp};
}

// May return fewer bytes than asked; 0 for a non-empty buffer means end of file.
Result<std::size_t> read_some(const File& file, std::span<std::byte> buffer)
{
    for (;;) {
        ssize_t got = ::read(fd_of(file), buffer.data(), buffer.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail();
    }
}

Result<void> seek_to(const File& file, std::uint64_t offset)
{
    // A larger offset would turn negative in a 64-bit off_t: 2^63 becomes -2^63.
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    // Seeking past the end of a regular file succeeds; the next read there returns 0.
    if (::lseek(fd_of(file), static_cast<off_t>(offset), SEEK_SET) < 0) return fail();
    return {};
}

} // namespace ombrix::platform
