#pragma once
// Detached threads with a chosen stack size.

#include <cstddef>

#include "platform/thread_body.hpp"
#include "result.hpp"

namespace ombrix::platform {

// Starts `body` (not empty) on a new, unnamed thread with a stack of `stack_bytes`, detached at
// once; the thread destroys the body when it returns.
Result<void> start_detached_thread(ThreadBody body, std::size_t stack_bytes);

} // namespace ombrix::platform
