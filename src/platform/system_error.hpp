#pragma once
// System errors as the user sees them: "<text> (os error N)".

#include <string>
#include <system_error>

namespace ombrix::platform {

// The system's text for `error`, then " (os error N)" for system errors.
// Errors of the program's own categories are shown as their message alone.
std::string describe_error(const std::error_code& error);

// The calling thread's last system error (errno, or GetLastError on Windows).
std::error_code last_system_error();

} // namespace ombrix::platform
