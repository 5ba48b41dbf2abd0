#pragma once
// Signals the process must not die of.

namespace ombrix::platform {

// Makes a write to a pipe or socket whose reader has gone fail with an error code instead of
// ending the process. Called first thing in main; child processes get the default back.
void ignore_broken_pipe_signal() noexcept;

} // namespace ombrix::platform
