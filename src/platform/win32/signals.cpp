#include "platform/signals.hpp"

namespace ombrix::platform {

// Windows raises no signal for a write to a closed pipe or socket; the write fails.
void ignore_broken_pipe_signal() noexcept {}

} // namespace ombrix::platform
