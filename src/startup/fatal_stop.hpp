#pragma once
// Ending the process at start-up failures that leave no way forward.

#include <string>
#include <string_view>
#include <system_error>

namespace ombrix::startup {

inline constexpr int fatal_exit_status = 101;

// Formats the report: "<message>: <error text> (os error N)".
std::string fatal_report(std::string_view message, const std::error_code& error);

// Writes the report and a line feed to standard error and ends the process with status 101.
[[noreturn]] void fatal_stop(std::string_view message, const std::error_code& error);

// The same for a failure that no system call reported: the message alone.
[[noreturn]] void fatal_stop(std::string_view message);

} // namespace ombrix::startup
