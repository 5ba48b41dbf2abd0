#pragma once
// What a system error means: its text as the user sees it, "<text> (os error N)", and whether
// only time can cure it.

#include <string>
#include <system_error>

namespace ombrix::platform {

// The system's text for `error`, then " (os error N)" for system errors; only the part in
// parentheses when the system has no text for the code. Errors of the program's own
// categories are shown as their message alone.
std::string describe_error(const std::error_code& error);

// Whether `error` says the process or the system ran out of descriptors, buffer space or
// memory, so that trying again at once would fail the same way.
bool is_resource_exhaustion(const std::error_code& error) noexcept;

} // namespace ombrix::platform
