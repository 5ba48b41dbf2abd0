#pragma once
// Where a browser says a request comes from (the Sec-Fetch-Site, Sec-Fetch-Mode and
// Sec-Fetch-Dest lines), and which requests from other sites and ports are refused.

#include <string_view>

namespace ombrix::http {

// `absent` stands for a missing line and for a value that is none of the known words, so that an
// odd value counts as no value.
enum class FetchSite : unsigned char { absent, same_origin, same_site, none, cross_site };
enum class FetchMode : unsigned char { absent, navigate, cors, no_cors, same_origin, websocket };
// Of the destinations only a top-level page matters; every other word (iframe, object, script...)
// is kept as `other`.
enum class FetchDest : unsigned char { absent, document, other };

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

// Whether a browser asked for this on behalf of a page of another site or of another program on
// this machine (cross-site or same-site: any other port of 127.0.0.1), other than to open a
// page in a window of its own (mode navigate, destination document, `opens_a_page`). Such a
// page may run a script, show an image, frame a file (a frame tells by its load event whether
// the file exists, and a browser saves what it cannot show) or read what the viewer shows, all
// without any right to; a link that opens the viewer is still served. Requests without the
// lines (older browsers, programs) and those from the viewer itself or the address bar are
// not refused here. Judged from the request alone, so the answer never tells what exists.
bool is_refused_as_foreign_use(const FetchMetadata& fetch, bool opens_a_page) noexcept;

} // namespace ombrix::http
