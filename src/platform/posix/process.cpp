#include "platform/process.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system_error.hpp"

namespace ombrix::platform {

std::vector<std::string> url_opener_command(std::string_view url)
{
#ifdef __APPLE__
    return {"open", std::string(url)};
#else
    return {"xdg-open", std::string(url)};
#endif
}

Result<void> start_detached_process(std::span<const std::string> command)
{
    if (command.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    // Everything exec needs is prepared before forking: the child only calls
    // async-signal-safe functions.
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // Fork twice: the middle child exits at once and is reaped here, so the program
    // that runs is adopted by init and never becomes our zombie.
    pid_t middle = ::fork();
    if (middle < 0) return std::unexpected(last_system_error());
    if (middle == 0) {
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (null_device >= 0)
                for (int stream = 0; stream <= 2; ++stream) ::dup2(null_device, stream);
            ::execvp(argv[0], argv.data());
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
