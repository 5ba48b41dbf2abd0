#pragma once
// Failures travel as values: every fallible operation returns Result<T>.

#include <expected>
#include <system_error>

namespace ombrix {

template <class T>
using Result = std::expected<T, std::error_code>;

} // namespace ombrix
