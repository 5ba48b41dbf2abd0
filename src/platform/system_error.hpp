#pragma once
// System errors as the user sees them: "<text> (os error N)".

#include <string>
#include <system_error>

namespace ombrix::platform {

// The system's text for `error`, then " (os error N)" for system errors; only the part in
// parentheses when the system has no text for the code. Errors of the program's own
// categories are shown as their message alone.
std::string describe_error(const std::error_code& error);

} // namespace ombrix::platform
