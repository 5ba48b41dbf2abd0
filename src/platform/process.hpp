#pragma once
// Handing a URL to the desktop.

#include <string_view>

#include "result.hpp"

namespace ombrix::platform {

// Asks the desktop to open `url` in the default browser and does not wait for it. The helper
// process inherits no handle of ours (not the listener, not a connection), leaves nothing
// behind to be reaped, and prints nothing on the console, which shows the banner alone.
Result<void> open_in_browser(std::string_view url);

} // namespace ombrix::platform
