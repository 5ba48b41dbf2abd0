#include "startup/banner.hpp"

#include "platform/console.hpp"
#include "platform/process.hpp"
#include "resolve/resolve_target.hpp"
#include "startup/fatal_stop.hpp"
#include "text/control_escapes.hpp"

namespace ombrix::startup {

std::string viewer_url(std::uint16_t port)
{
    return "http://127.0.0.1:" + std::to_string(port) + "/" + std::string(resolve::default_document);
}

std::string format_banner(std::string_view site_root, std::uint16_t port)
{
    std::string banner = "OMBRIX viewer server\n";
    // Shown escaped, so that a folder's name cannot add lines or steer the terminal.
    banner += "  serving : " + text::escape_controls(site_root) + "\n";
    banner += "  viewer  : " + viewer_url(port) + "\n";
    banner += "  (keep this window open while you use the viewer; close it to stop)\n";
    return banner;
}

void print_banner(std::string_view site_root, std::uint16_t port)
{
    if (auto written = platform::write_stdout(format_banner(site_root, port)); !written)
        fatal_stop("failed printing to stdout", written.error());
}

void open_browser(std::string_view url)
{
    // A missing or failing opener must not keep the user from the URL in the banner.
    ignore_failure(platform::open_in_browser(url));
}

} // namespace ombrix::startup
