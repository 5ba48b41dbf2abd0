#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/errors.hpp"

namespace ombrix::platform {

Result<void> open_in_browser(std::string_view url)
{
#ifdef __APPLE__
    const char* opener = "open";
#else
    const char* opener = "xdg-open";
#endif
    // Everything exec needs is prepared before forking, so that the child calls only
    // async-signal-safe functions; that matters once other threads exist, and costs nothing now.
    std::string url_text(url);
    char* argv[] = {const_cast<char*>(opener), url_text.data(), nullptr};

    // Fork twice: the middle child exits at once and is reaped here, so the opener is
    // adopted by init and never becomes our zombie. Our descriptors are all close-on-exec.
    pid_t middle = ::fork();
    if (middle < 0) return posix::fail();
    if (middle == 0) {
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            // Ignored in the server only, not in what it starts; cannot fail for a valid signal.
            static_cast<void>(::signal(SIGPIPE, SIG_DFL));
            int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (null_device >= 0)
                for (int stream = 0; stream <= 2; ++stream) ::dup2(null_device, stream);
            ::execvp(opener, argv);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    return {};
}

} // namespace ombrix::platform
