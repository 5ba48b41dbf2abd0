/*
 * Turns the Sec-Fetch values into enums by exact match, then judges from all three whether another
 * site's page is using the response. An unknown word parses like a missing line.
 */
#include "http/fetch_metadata.hpp"

namespace ombrix::http {

FetchSite parse_fetch_site(std::string_view value) noexcept
{
    if (value == "same-origin") return FetchSite::same_origin;
    if (value == "same-site") return FetchSite::same_site;
    if (value == "none") return FetchSite::none;
    if (value == "cross-site") return FetchSite::cross_site;
    return FetchSite::absent;
}

FetchMode parse_fetch_mode(std::string_view value) noexcept
{
    if (value == "navigate") return FetchMode::navigate;
    if (value == "cors") return FetchMode::cors;
    if (value == "no-cors") return FetchMode::no_cors;
    if (value == "same-origin") return FetchMode::same_origin;
    if (value == "websocket") return FetchMode::websocket;
    return FetchMode::absent;
}

FetchDest parse_fetch_dest(std::string_view value) noexcept
{
    if (value == "object") return FetchDest::object;
    if (value == "embed") return FetchDest::embed;
    return FetchDest::absent;
}

bool is_cross_site_subresource(const FetchMetadata& fetch) noexcept
{
    if (fetch.site != FetchSite::cross_site) return false;
    // A cross-site navigate to an iframe parses to an absent destination and so counts as a
    // navigation; to an embed it does not. A cross-site request without a mode is no navigation
    // either.
    bool navigation =
        fetch.mode == FetchMode::navigate && fetch.dest != FetchDest::object && fetch.dest != FetchDest::embed;
    return !navigation;
}

} // namespace ombrix::http
