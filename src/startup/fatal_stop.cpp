/*
 * Ends the process after one line on standard error. Both fatal_stop overloads go through
 * exit_with_line with the same status; the one that has an error code first joins message and
 * error text in fatal_report.
 */
#include "startup/fatal_stop.hpp"

#include <cstdlib>

#include "platform/console.hpp"
#include "platform/system_error.hpp"

namespace ombrix::startup {

void exit_with_line(std::string_view line, int status)
{
    // Joined first, so that one write_stderr call carries the whole line.
    std::string text(line);
    text += '\n';
    platform::write_stderr(text);
    // Worker threads may already be running: end at once, without static destructors.
    std::_Exit(status);
}

std::string fatal_report(std::string_view message, const std::error_code& error)
{
    std::string report(message);
    report += ": ";
    report += platform::describe_error(error);
    return report;
}

void fatal_stop(std::string_view message, const std::error_code& error)
{
    exit_with_line(fatal_report(message, error), fatal_exit_status);
}

void fatal_stop(std::string_view message) { exit_with_line(message, fatal_exit_status); }

} // namespace ombrix::startup
