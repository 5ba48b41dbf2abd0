#include "startup/fatal_stop.hpp"

#include "platform/system_error.hpp"
#include "startup/exit_with_line.hpp"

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
    exit_with_line(fatal_report(message, error), fatal_exit_status);
}

void fatal_stop(std::string_view message) { exit_with_line(message, fatal_exit_status); }

} // namespace ombrix::startup
