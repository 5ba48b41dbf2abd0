#pragma once
// Detached threads with a chosen stack size.

#include <cstddef>
#include <functional>

#include "result.hpp"

namespace ombrix::platform {

// Starts `body` on a new, unnamed thread with a stack of `stack_bytes`, detached at once.
Result<void> start_detached_thread(std::move_only_function<void()> body, std::size_t stack_bytes);

} // namespace ombrix::platform
