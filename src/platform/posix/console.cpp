#include "platform/console.hpp"

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "platform/posix/errors.hpp"

namespace ombrix::platform {
namespace {

Result<void> write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return posix::fail();
        }
        if (written == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace

std::vector<std::string> command_line_arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

Result<void> write_stdout(std::string_view text) { return write_all(STDOUT_FILENO, text); }

// Standard error is the last place to report anything: a failure there has nowhere to go.
void write_stderr(std::string_view text) noexcept { ignore_failure(write_all(STDERR_FILENO, text)); }

void ignore_broken_pipe_signal() noexcept
{
    // A console started from a script that has gone away would otherwise take the server
    // with it on the next write to standard output or standard error.
    static_cast<void>(::signal(SIGPIPE, SIG_IGN)); // cannot fail: a valid signal, a valid handler
}

} // namespace ombrix::platform
