#pragma once

#include <string_view>

namespace ombrix::startup {

// Asks the desktop to open `url` in the default browser, without waiting; failures are silent.
void open_browser(std::string_view url);

} // namespace ombrix::startup
