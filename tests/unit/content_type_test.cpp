/*
 * Checks which media type content_type_for gives for a path, as tables of paths and expected
 * strings run through one helper. The first table takes plain lowercase extensions, the second
 * mixes their case, the third holds paths that must end at the octet-stream fallback, and the last
 * puts dots in directory names. The function gets nothing but the path string, and the tables need
 * no file on disk.
 */
#include "http/answer/content_type.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ombrix::http::content_type_for;

constexpr const char* html = "text/html; charset=utf-8";
constexpr const char* javascript = "text/javascript; charset=utf-8";
constexpr const char* octets = "application/octet-stream";

struct TypeCase {
    std::string path;
    // Being a std::string, it makes the comparison one of text, not of pointers.
    std::string expected;
};

void check(const std::vector<TypeCase>& cases)
{
    for (const auto& c : cases) {
        // PrintToString quotes the path and escapes unprintable bytes, so a trailing space or a
        // lone \xFF can be seen in a failure.
        SCOPED_TRACE(testing::PrintToString(c.path));
        EXPECT_EQ(content_type_for(c.path), c.expected);
    }
}

// Sixteen extensions share thirteen types: htm goes with html, mjs with js, jpeg with jpg. The
// rows are written by hand, so an extension added to the table is not checked until it gets a row
// here.
TEST(ContentTypeFor, CoversEveryExtensionOfTheTable)
{
    check({
        {"/srv/site/page.html", html},
        {"/srv/site/page.htm", html},
        {"/srv/site/app.js", javascript},
        {"/srv/site/app.mjs", javascript},
        {"/srv/site/style.css", "text/css; charset=utf-8"},
        {"/srv/site/table.csv", "text/csv; charset=utf-8"},
        {"/srv/site/notes.txt", "text/plain; charset=utf-8"},
        {"/srv/site/data.json", "application/json"},
        {"/srv/site/module.wasm", "application/wasm"},
        {"/srv/site/icon.svg", "image/svg+xml"},
        {"/srv/site/image.png", "image/png"},
        {"/srv/site/photo.jpg", "image/jpeg"},
        {"/srv/site/photo.jpeg", "image/jpeg"},
        {"/srv/site/favicon.ico", "image/x-icon"},
        {"/srv/site/font.woff", "font/woff"},
        {"/srv/site/font.woff2", "font/woff2"},
    });
}

TEST(ContentTypeFor, ComparesAsciiLettersWithoutCase)
{
    check({
        {"/srv/site/ombrix.html", html},
        {"/srv/site/INDEX.HTML", html},
        {"/srv/site/Page.HtM", html},
        {"/srv/site/app.MJS", javascript},
        {"/srv/site/photo.JPEG", "image/jpeg"},
        {"/srv/site/photo.Jpg", "image/jpeg"},
        {"/srv/site/font.WOFF2", "font/woff2"},
        {"/srv/site/DATA.JSON", "application/json"},
        {"/srv/site/MODULE.WASM", "application/wasm"},
    });
}

// The extension is what follows the last dot, it needs a name before that dot, and it must match
// as a whole. So archive.json.gz is looked up as gz, .json is a name without an extension, and
// html5 does not pass for html.
TEST(ContentTypeFor, FallsBackToOctetStream)
{
    check({
        {"/srv/site/.htaccess", octets},
        {"/srv/site/.json", octets},
        {"/srv/site/README", octets},
        {"/srv/site/file.", octets},
        {"/srv/site/archive.tar.gz", octets},
        {"/srv/site/archive.json.gz", octets},
        {"/srv/site/page.html5", octets},
        {"/srv/site/page.xhtml", octets},
        {"/srv/site/page.htmlx", octets},
        {"/srv/site/app.j", octets},
        {"/srv/site/notes.text", octets},
        {"/srv/site/page.html ", octets},
        {"/srv/site/a.verylongextension", octets},
        // Just past the longest key, and far past it: the lowercased copy is bounded.
        {"/srv/site/font.WOFF22", octets},
        {"/srv/site/page." + std::string(65536, 'H'), octets},
        {"", octets},
        {"/", octets},
        {"/srv/site/", octets},
        {"/srv/site/..", octets},
        {"/srv/site/.", octets},
        // Only ASCII letters are lowercased; others match nothing.
        {"/srv/site/page.\xC3\x89", octets},
        {"/srv/site/page.ht\xC3\xA9", octets},
        {"/srv/site/page.\xEF\xBC\xA8TML", octets},
        // An extension that is not UTF-8.
        {"/srv/site/page.\xFF", octets},
        {"/srv/site/page.htm\xFF", octets},
    });
}

// A dot before the last slash must not count: in x.json/data the final component is data, which
// has no extension.
TEST(ContentTypeFor, LooksAtTheFinalComponentOnly)
{
    check({
        {"/srv/site/x.json/data", octets},
        {"/srv/x.css/site/README", octets},
        {"/srv/site.d/page.html", html},
        {"relative/dir.v2/app.js", javascript},
        {"page.html", html},
        {"a.b.c.d.png", "image/png"},
    });
}

} // namespace
