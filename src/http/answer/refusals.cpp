#include "http/answer/refusals.hpp"

#include "http/answer/content_type.hpp"

namespace ombrix::http {

bool is_other_users_program(std::optional<platform::PeerOwner> owner) noexcept
{
    if (!owner) return false;
    switch (*owner) {
    case platform::PeerOwner::own_user:
    case platform::PeerOwner::root: return false;
    case platform::PeerOwner::other_user:
    case platform::PeerOwner::unknown: return true;
    }
    return true;
}

bool is_page_path(std::string_view path) { return content_type_for(path).starts_with("text/html"); }

bool is_other_sites_use(const FetchMetadata& fetch, std::string_view path)
{
    if (fetch.site != FetchSite::cross_site && fetch.site != FetchSite::same_site) return false;
    // The path's type is looked up only here, for the few requests that need it.
    bool top_level_page = fetch.mode == FetchMode::navigate && fetch.dest == FetchDest::document && is_page_path(path);
    return !top_level_page;
}

bool is_refused(const RequestHead& head, std::string_view path, std::optional<platform::PeerOwner> peer)
{
    // Another user's program must not read what the system hides from that user.
    if (is_other_users_program(peer)) return true;
    // A page that rebinds its own name to 127.0.0.1 must not read the user's files, nor may a
    // page of another site or port use them.
    return head.host == HostName::elsewhere || is_other_sites_use(head.fetch_metadata, path);
}

} // namespace ombrix::http
