#include "platform/send_file.hpp"

#include <cerrno>
#include <system_error>

#ifdef __linux__
#include <sys/sendfile.h>
#endif

#include "platform/posix/errors.hpp"

namespace ombrix::platform {

Result<std::size_t> send_file_some(const Socket& socket, const File& file, std::size_t count)
{
#ifdef __linux__
    // Linux moves at most 0x7ffff000 bytes a call; asking for less keeps the promise exact.
    constexpr std::size_t most = 0x7ffff000;
    for (;;) {
        // A null offset reads from, and advances, the file's own position.
        ssize_t sent = ::sendfile(posix::fd_of(socket), posix::fd_of(file), nullptr, count < most ? count : most);
        if (sent >= 0) return static_cast<std::size_t>(sent);
        if (errno == EINTR) continue;
        // The file system cannot hand its pages over: nothing was sent.
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            return std::unexpected(std::make_error_code(std::errc::not_supported));
        return posix::fail();
    }
#else
    (void)socket;
    (void)file;
    (void)count;
    return std::unexpected(std::make_error_code(std::errc::not_supported));
#endif
}

} // namespace ombrix::platform
