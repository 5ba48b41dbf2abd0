#pragma once
// Failures that only time can cure.

#include <system_error>

namespace ombrix::platform {

// Whether `error` says the process or the system ran out of descriptors, buffer space or
// memory, so that trying again at once would fail the same way.
bool is_resource_exhaustion(const std::error_code& error) noexcept;

} // namespace ombrix::platform
