#pragma once
// Ending the process at start-up, after one line on standard error: the fatal stop for failures
// that leave no way forward, and the plain line with a status of its own.

#include <string>
#include <string_view>
#include <system_error>

namespace ombrix::startup {

inline constexpr int fatal_exit_status = 101;

// Writes `line` and a line feed to standard error and ends the process with `status`.
[[noreturn]] void exit_with_line(std::string_view line, int status);

// Formats the report: "<message>: <error text> (os error N)".
std::string fatal_report(std::string_view message, const std::error_code& error);

// Writes the report and a line feed to standard error and ends the process with status 101.
[[noreturn]] void fatal_stop(std::string_view message, const std::error_code& error);

// The same for a failure that no system call reported: the message alone.
[[noreturn]] void fatal_stop(std::string_view message);

} // namespace ombrix::startup
