#include "startup/browser.hpp"

#include "platform/process.hpp"

namespace ombrix::startup {

void open_browser(std::string_view url)
{
    // A missing or failing opener must not keep the user from the URL in the banner.
    (void)platform::start_detached_process(platform::url_opener_command(url));
}

} // namespace ombrix::startup
