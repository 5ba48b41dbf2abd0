/*
 * Parses the Sec-Fetch values and refuses use by other origins, holding same-site requests to the
 * same test as cross-site ones. A missing or unknown site is not refused here.
 */
#include "http/request/fetch_metadata.hpp"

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
    if (value == "document") return FetchDest::document;
    // Kept apart from other words, though neither passes as a document below.
    if (value.empty()) return FetchDest::absent;
    return FetchDest::other;
}

bool is_refused_as_foreign_use(const FetchMetadata& fetch, bool opens_a_page) noexcept
{
    if (fetch.site != FetchSite::cross_site && fetch.site != FetchSite::same_site) return false;
    // All three must hold: a cross-site navigate to a document passes for a page but is refused
    // for an image's path, and an iframe, parsed as other, is refused even for a page.
    bool top_level_page = fetch.mode == FetchMode::navigate && fetch.dest == FetchDest::document && opens_a_page;
    return !top_level_page;
}

} // namespace ombrix::http
