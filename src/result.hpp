#pragma once
// Failures travel as values: every fallible operation returns Result<T>.

#include <expected>
#include <system_error>

namespace ombrix {

template <class T>
using Result = std::expected<T, std::error_code>;

// Early return on failure, in the spirit of TRY: `OMBRIX_TRY(x, expr);` binds the value to `x`.
#define OMBRIX_TRY(name, expr)                                              \
    auto name##_result_ = (expr);                                           \
    if (!name##_result_) return std::unexpected(name##_result_.error());    \
    auto name = std::move(*name##_result_)

} // namespace ombrix
