#pragma once
// The requests refused (403) before their target is looked at, all here: another user's
// program, a Host that names another machine, and another site's use of the user's files.

#include <optional>
#include <string_view>

#include "http/request/request_head.hpp"
#include "platform/peer_owner.hpp"

namespace ombrix::http {

// Whether peers' owners are asked of the system: off where the start found that it cannot tell.
enum class PeerCheck : unsigned char { off, on };

// Whose programs are served: the user's own, and root's, who can read the files anyway. Whether
// a request from a peer of `owner` is refused. Nothing means the system cannot tell owners apart
// on this machine (found at start): everyone is served, as the user's own browser must be. An
// owner the system could not name is refused: it may be anyone.
bool is_other_users_program(std::optional<platform::PeerOwner> owner) noexcept;

// Whether `path` (as resolve::request_path gives it) names a page a browser shows as a
// document: the default document, or a name whose extension makes it HTML. Judged from the text
// alone, whether or not the file exists.
bool is_page_path(std::string_view path);

// Whether a browser asked for `path` on behalf of a page of another site or of another program
// on this machine (cross-site or same-site: any other port of 127.0.0.1), other than to open a
// page in a window of its own (mode navigate, destination document, a page path). Such a page
// may run a script, show an image, frame a file (a frame tells by its load event whether the
// file exists, and a browser saves what it cannot show) or read what the viewer shows, all
// without any right to; a link that opens the viewer is still served. Requests without the
// lines (older browsers, programs) and those from the viewer itself or the address bar are not
// refused here. Judged from the request alone, so the answer never tells what exists.
bool is_other_sites_use(const FetchMetadata& fetch, std::string_view path);

// Whether a GET or HEAD of `path` (its target's request path) is refused, in this order: from
// another user's program (`peer` as for is_other_users_program), with a Host line that names
// another machine, or as another site's use.
bool is_refused(const RequestHead& head, std::string_view path, std::optional<platform::PeerOwner> peer);

} // namespace ombrix::http
