#include "http/fetch_metadata.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ombrix::http::FetchDest;
using ombrix::http::FetchMetadata;
using ombrix::http::FetchMode;
using ombrix::http::FetchSite;
using ombrix::http::is_cross_site_subresource;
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
        {"object", FetchDest::object}, {"embed", FetchDest::embed},     {"document", FetchDest::absent},
        {"iframe", FetchDest::absent}, {"script", FetchDest::absent},   {"", FetchDest::absent},
        {"OBJECT", FetchDest::absent}, {"embedded", FetchDest::absent}, {"objects", FetchDest::absent},
    };
    for (const auto& [value, expected] : dests) {
        SCOPED_TRACE(value);
        EXPECT_EQ(parse_fetch_dest(value), expected);
    }
}

TEST(IsCrossSiteSubresource, RefusesAnotherSitesUseButNotItsLinks)
{
    struct Case {
        std::string name;
        FetchMetadata fetch;
        bool refused;
    };
    using enum FetchSite;
    const FetchMode navigate = FetchMode::navigate, cors = FetchMode::cors, no_cors = FetchMode::no_cors;
    const FetchDest object = FetchDest::object, embed = FetchDest::embed, other = FetchDest::absent;
    const std::vector<Case> cases = {
        // Another site's page using the file: a script, an image, a style sheet, a fetch, a plugin.
        {"cross-site no-cors", {cross_site, no_cors, other}, true},
        {"cross-site cors", {cross_site, cors, other}, true},
        {"cross-site same-origin mode", {cross_site, FetchMode::same_origin, other}, true},
        {"cross-site websocket", {cross_site, FetchMode::websocket, other}, true},
        {"cross-site without a mode", {cross_site, FetchMode::absent, other}, true},
        {"cross-site no-cors object", {cross_site, no_cors, object}, true},
        {"cross-site navigate object", {cross_site, navigate, object}, true},
        {"cross-site navigate embed", {cross_site, navigate, embed}, true},
        // Another site's link or frame: the viewer opens as a page of its own.
        {"cross-site navigate", {cross_site, navigate, other}, false},
        // The viewer itself, its own site, the address bar, and clients that send nothing.
        {"same-origin", {same_origin, no_cors, other}, false},
        {"same-origin object", {same_origin, navigate, object}, false},
        {"same-site", {same_site, cors, other}, false},
        {"none", {none, navigate, other}, false},
        {"nothing", {}, false},
        {"no site, no-cors", {FetchSite::absent, no_cors, embed}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_cross_site_subresource(c.fetch), c.refused);
    }
}

} // namespace
