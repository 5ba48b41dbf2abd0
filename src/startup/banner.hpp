#pragma once
// Where the user finds the viewer: the four lines that tell what is served and where, and the
// browser opened on the viewer URL.

#include <cstdint>
#include <string>
#include <string_view>

namespace ombrix::startup {

// "http://127.0.0.1:<port>/ombrix.html"
std::string viewer_url(std::uint16_t port);

// The banner text, always four lines: the site root's control characters show as escapes
// (text::escape_controls), its ill-formed UTF-8 as U+FFFD.
std::string format_banner(std::string_view site_root, std::uint16_t port);

// Writes the banner to standard output; a failed write is a fatal stop.
void print_banner(std::string_view site_root, std::uint16_t port);

// Asks the desktop to open `url` in the default browser, without waiting; failures are silent.
void open_browser(std::string_view url);

} // namespace ombrix::startup
