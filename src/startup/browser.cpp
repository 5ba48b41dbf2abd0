#include "startup/browser.hpp"

#include "platform/process.hpp"

namespace ombrix::startup {

void open_browser(std::string_view url)
{
    // A missing or failing opener must not keep the user from the URL in the banner.
    ignore_failure(platform::open_in_browser(url));
}

} // namespace ombrix::startup
