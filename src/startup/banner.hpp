#pragma once
// The four lines that tell the user what is served and where.

#include <cstdint>
#include <string>
#include <string_view>

namespace ombrix::startup {

// "http://127.0.0.1:<port>/ombrix.html"
std::string viewer_url(std::uint16_t port);

// The banner text; ill-formed UTF-8 in the site root shows as U+FFFD.
std::string format_banner(std::string_view site_root, std::uint16_t port);

// Writes the banner to standard output; a failed write is a fatal stop.
void print_banner(std::string_view site_root, std::uint16_t port);

} // namespace ombrix::startup
