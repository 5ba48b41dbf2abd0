#pragma once
// The life of one worker thread.

#include <exception>
#include <utility>

namespace ombrix::startup {

// One line on standard error for a worker that ended by `failure`.
void report_abnormal_end(const std::exception_ptr& failure) noexcept;

// Runs `work`; if it ends abnormally (an exception escapes, memory cannot be had) the worker
// ends alone: one line on standard error, and whatever `work` held is released as it unwinds.
// A template, so that nothing is allocated before the guard is up.
template <class Work>
void run_isolated(Work&& work) noexcept
{
    try {
        std::forward<Work>(work)();
    } catch (...) {
        report_abnormal_end(std::current_exception());
    }
}

} // namespace ombrix::startup
