#include "platform/closer.hpp"

namespace ombrix::platform {

// No closer: each worker waits for its own peer's end.
bool hand_to_closer(Socket&, std::chrono::milliseconds, std::size_t) noexcept { return false; }

void start_closer() noexcept {}

} // namespace ombrix::platform
