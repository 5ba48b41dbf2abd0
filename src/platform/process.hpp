#pragma once
// Child processes that run on their own.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace ombrix::platform {

// The command that asks this host's desktop to open `url` in the default browser.
std::vector<std::string> url_opener_command(std::string_view url);

// Starts `command` (program first, looked up on PATH) without waiting for it. The child
// inherits the environment and the current directory and leaves nothing behind to be reaped;
// its standard streams go to the null device, so that nothing it prints (nor any failure of
// its own) reaches the console, which shows the banner alone.
Result<void> start_detached_process(std::span<const std::string> command);

} // namespace ombrix::platform
