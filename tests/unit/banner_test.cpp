/*
 * Compares the viewer's address and the whole start-up banner with texts written out by hand. The
 * banner takes a site root and a port; its second line shows the root with ill-formed bytes
 * replaced and control characters escaped, and its third shows the address for that port.
 */
#include "startup/banner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using ombrix::startup::format_banner;
using ombrix::startup::viewer_url;

TEST(ViewerUrl, IsTheBaseUrlThenTheDefaultDocument)
{
    // The port is written even when it is 80, the default for HTTP.
    const std::vector<std::pair<std::uint16_t, std::string>> cases = {
        {8080, "http://127.0.0.1:8080/ombrix.html"},
        {1, "http://127.0.0.1:1/ombrix.html"},
        {80, "http://127.0.0.1:80/ombrix.html"},
        {65535, "http://127.0.0.1:65535/ombrix.html"},
    };
    for (const auto& [port, expected] : cases) {
        SCOPED_TRACE(port);
        EXPECT_EQ(viewer_url(port), expected);
    }
}

TEST(FormatBanner, IsFourExactLines)
{
    struct Case {
        std::string site_root;
        std::uint16_t port;
        std::string middle_lines; // lines 2 and 3, written out
    };
    // Some literals are split so that a hex escape does not swallow the next letter or digit: \x9B
    // followed directly by 2 would read as one longer escape. Line breaks beyond ASCII, such as
    // U+0085 and U+2028, are escaped like \n.
    const std::vector<Case> cases = {
        {"/srv/viewer", 8080,
         "  serving : /srv/viewer\n"
         "  viewer  : http://127.0.0.1:8080/ombrix.html\n"},
        // An empty site root leaves nothing between the label and the line feed.
        {"", 8090,
         "  serving : \n"
         "  viewer  : http://127.0.0.1:8090/ombrix.html\n"},
        {"/home/ren\xC3\xA9/viewer", 1,
         "  serving : /home/ren\xC3\xA9/viewer\n"
         "  viewer  : http://127.0.0.1:1/ombrix.html\n"},
        // What is not UTF-8 is shown as U+FFFD, one per ill-formed subpart.
        {"/data/\xFF"
         "x",
         65535,
         "  serving : /data/\xEF\xBF\xBD"
         "x\n"
         "  viewer  : http://127.0.0.1:65535/ombrix.html\n"},
        {"/data/\xE2\x82", 8081,
         "  serving : /data/\xEF\xBF\xBD\n"
         "  viewer  : http://127.0.0.1:8081/ombrix.html\n"},
        {"\xC0\xAF", 80,
         "  serving : \xEF\xBF\xBD\xEF\xBF\xBD\n"
         "  viewer  : http://127.0.0.1:80/ombrix.html\n"},
        // A folder's name cannot add a line of its own, nor steer the terminal; the path's
        // backslashes stay.
        {"/tmp/v\n  viewer  : http:/127.0.0.1:1/ombrix.html\n\x1B]0;owned\x07\x1B[2J", 8080,
         "  serving : /tmp/v\\n  viewer  : http:/127.0.0.1:1/ombrix.html\\n\\x1b]0;owned\\x07\\x1b[2J\n"
         "  viewer  : http://127.0.0.1:8080/ombrix.html\n"},
        {"\\\\?\\C:\\a\rb\xC2\x85"
         "c\xE2\x80\xA8"
         "d\xC2\x9B"
         "2J",
         8082,
         "  serving : \\\\?\\C:\\a\\rb\\u0085c\\u2028d\\u009b2J\n"
         "  viewer  : http://127.0.0.1:8082/ombrix.html\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site_root);
        const std::string banner = format_banner(c.site_root, c.port);
        // The first and last lines are the same for every row, so only the two between them come
        // from the table.
        EXPECT_EQ(banner, "OMBRIX viewer server\n" + c.middle_lines +
                              "  (keep this window open while you use the viewer; close it to stop)\n");
        // Counts independently of the expected text. The root with a forged viewer line holds two
        // line feeds of its own, so unescaped it would bring the count to 6.
        EXPECT_EQ(std::ranges::count(banner, '\n'), 4);
    }
}

} // namespace
