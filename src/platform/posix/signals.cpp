#include "platform/signals.hpp"

#include <csignal>

namespace ombrix::platform {

void ignore_broken_pipe_signal() noexcept
{
    // A console started from a script that has gone away would otherwise take the server
    // with it on the next write to standard output or standard error.
    ::signal(SIGPIPE, SIG_IGN);
}

} // namespace ombrix::platform
