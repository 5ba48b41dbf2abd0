#pragma once
// Where a browser says a request comes from (the Sec-Fetch-Site, Sec-Fetch-Mode and
// Sec-Fetch-Dest lines), and which requests from other sites are refused.

#include <string_view>

namespace ombrix::http {

// `absent` stands for a missing line and for a value that is none of the known words, so that an
// odd value counts as no value.
enum class FetchSite : unsigned char { absent, same_origin, same_site, none, cross_site };
enum class FetchMode : unsigned char { absent, navigate, cors, no_cors, same_origin, websocket };
// Of the destinations only those that put a navigated file inside the other page, as a plugin
// does, matter; every other word (document, iframe, script...) is kept as `absent`.
enum class FetchDest : unsigned char { absent, object, embed };

struct FetchMetadata {
    FetchSite site = FetchSite::absent;
    FetchMode mode = FetchMode::absent;
    FetchDest dest = FetchDest::absent;

    bool operator==(const FetchMetadata&) const = default;
};

// The word a trimmed Sec-Fetch-Site, Sec-Fetch-Mode or Sec-Fetch-Dest value names, compared
// byte for byte: browsers send these words in lower case and nothing else.
FetchSite parse_fetch_site(std::string_view value) noexcept;
FetchMode parse_fetch_mode(std::string_view value) noexcept;
FetchDest parse_fetch_dest(std::string_view value) noexcept;

// Whether a browser fetched this for a page of another site to use: cross-site, and not a
// top-level or frame navigation (mode navigate, destination neither object nor embed). Such a
// page may run a script or show an image of the viewer's without any right to read it; a link
// that opens the viewer is still served. Requests without the lines (older browsers, programs)
// and those from the viewer itself, its site or the address bar are not refused here.
bool is_cross_site_subresource(const FetchMetadata& fetch) noexcept;

} // namespace ombrix::http
