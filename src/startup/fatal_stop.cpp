#include "startup/fatal_stop.hpp"

#include <cstdlib>
#include <string>

#include "platform/console.hpp"
#include "platform/system_error.hpp"

namespace ombrix::startup {

std::string fatal_report(std::string_view message, const std::error_code& error)
{
    std::string report(message);
    report += ": ";
    report += platform::describe_error(error);
    return report;
}

void fatal_stop(std::string_view message, const std::error_code& error)
{
    exit_with_message(fatal_report(message, error), fatal_exit_status);
}

void exit_with_message(std::string_view line, int status)
{
    std::string text(line);
    text += '\n';
    platform::write_stderr(text);
    // Worker threads may still be running: end at once, without static destructors.
    std::_Exit(status);
}

} // namespace ombrix::startup
