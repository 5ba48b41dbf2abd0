#pragma once
// The life of one worker thread.

#include <functional>

namespace ombrix::startup {

// Runs `work`; if it ends abnormally (an exception escapes, memory cannot be had) the worker
// ends alone: one line on standard error, and whatever `work` held is released as it unwinds.
void run_isolated(std::move_only_function<void()> work) noexcept;

} // namespace ombrix::startup
