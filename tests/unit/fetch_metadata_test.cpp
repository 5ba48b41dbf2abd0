#include "http/answer/refusals.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ombrix::http::FetchDest;
using ombrix::http::FetchMetadata;
using ombrix::http::FetchMode;
using ombrix::http::FetchSite;
using ombrix::http::is_other_sites_use;
using ombrix::http::parse_fetch_dest;
using ombrix::http::parse_fetch_mode;
using ombrix::http::parse_fetch_site;

TEST(ParseFetchMetadata, KnowsTheWordsAndNothingElse)
{
    const std::vector<std::pair<std::string, FetchSite>> sites = {
        {"same-origin", FetchSite::same_origin},
        {"same-site", FetchSite::same_site},
        {"none", FetchSite::none},
        {"cross-site", FetchSite::cross_site},
        // Any other value is as if the line were missing.
        {"", FetchSite::absent},
        {"Cross-Site", FetchSite::absent},
        {"CROSS-SITE", FetchSite::absent},
        {"cross-origin", FetchSite::absent},
        {"cross-site, same-origin", FetchSite::absent},
        {"cross-site;x", FetchSite::absent},
        {"cross-site ", FetchSite::absent}, // values arrive trimmed
        {"\"cross-site\"", FetchSite::absent},
        {std::string("cross-site\0", 11), FetchSite::absent},
    };
    for (const auto& [value, expected] : sites) {
        SCOPED_TRACE(value);
        EXPECT_EQ(parse_fetch_site(value), expected);
    }
    const std::vector<std::pair<std::string, FetchMode>> modes = {
        {"navigate", FetchMode::navigate},      {"cors", FetchMode::cors},
        {"no-cors", FetchMode::no_cors},        {"same-origin", FetchMode::same_origin},
        {"websocket", FetchMode::websocket},    {"", FetchMode::absent},
        {"Navigate", FetchMode::absent},        {"navigation", FetchMode::absent},
        {"nested-navigate", FetchMode::absent}, {"cross-site", FetchMode::absent},
    };
    for (const auto& [value, expected] : modes) {
        SCOPED_TRACE(value);
        EXPECT_EQ(parse_fetch_mode(value), expected);
    }
    const std::vector<std::pair<std::string, FetchDest>> dests = {
        {"document", FetchDest::document}, {"", FetchDest::absent},      {"iframe", FetchDest::other},
        {"object", FetchDest::other},      {"script", FetchDest::other}, {"Document", FetchDest::other},
        {"documents", FetchDest::other},   {"frame", FetchDest::other},  {"empty", FetchDest::other},
    };
    for (const auto& [value, expected] : dests) {
        SCOPED_TRACE(value);
        EXPECT_EQ(parse_fetch_dest(value), expected);
    }
}

TEST(IsOtherSitesUse, RefusesOtherSitesAndPortsButNotTheirLinksToAPage)
{
    struct Case {
        std::string name;
        FetchMetadata fetch;
        bool opens_a_page; // the request path is a page's
        bool refused;
    };
    using enum FetchSite;
    const FetchMode navigate = FetchMode::navigate, cors = FetchMode::cors, no_cors = FetchMode::no_cors;
    const FetchDest document = FetchDest::document, other = FetchDest::other, no_dest = FetchDest::absent;
    const std::vector<Case> cases = {
        // Another site's page using a file: a script, an image, a style sheet, a fetch, a plugin.
        {"cross-site no-cors", {cross_site, no_cors, other}, false, true},
        {"cross-site cors", {cross_site, cors, no_dest}, false, true},
        {"cross-site same-origin mode", {cross_site, FetchMode::same_origin, other}, false, true},
        {"cross-site websocket", {cross_site, FetchMode::websocket, other}, false, true},
        {"cross-site without a mode", {cross_site, FetchMode::absent, document}, true, true},
        // Its frames, objects and embeds, even of a page: they tell what exists and can be clicked.
        {"cross-site frame of a page", {cross_site, navigate, other}, true, true},
        {"cross-site navigation without a destination", {cross_site, navigate, no_dest}, true, true},
        // Its link to a file the browser would save rather than show.
        {"cross-site navigation to a data file", {cross_site, navigate, document}, false, true},
        // Another program's page on 127.0.0.1 is the same site: the same rules.
        {"same-site fetch", {same_site, cors, no_dest}, false, true},
        {"same-site script", {same_site, no_cors, other}, false, true},
        {"same-site frame of a page", {same_site, navigate, other}, true, true},
        {"same-site navigation to a data file", {same_site, navigate, document}, false, true},
        // A link that opens a page in a window of its own.
        {"cross-site link to a page", {cross_site, navigate, document}, true, false},
        {"same-site link to a page", {same_site, navigate, document}, true, false},
        // The viewer itself, the address bar, and clients that send nothing.
        {"same-origin", {same_origin, no_cors, other}, false, false},
        {"same-origin frame", {same_origin, navigate, other}, false, false},
        {"none", {none, navigate, document}, false, false},
        {"nothing", {}, false, false},
        {"no site, no-cors", {FetchSite::absent, no_cors, other}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_other_sites_use(c.fetch, c.opens_a_page ? "ombrix.html" : "data/rainfall.csv"), c.refused);
    }
}

} // namespace
