#pragma once
// Ending the process at start-up, after one line on standard error.

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console.hpp"

namespace ombrix::startup {

// Writes `line` and a line feed to standard error and ends the process with `status`.
[[noreturn]] inline void exit_with_line(std::string_view line, int status)
{
    std::string text(line);
    text += '\n';
    platform::write_stderr(text);
    // Worker threads may already be running: end at once, without static destructors.
    std::_Exit(status);
}

} // namespace ombrix::startup
