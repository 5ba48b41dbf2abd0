/*
 * Turns a request target into an open file or the reason there is none. The target is cut, decoded
 * and stripped to a relative path, which is joined under the site root before the file system is
 * touched; kind, length and stamp are then read from the opened file.
 */
#include "resolve/resolve_target.hpp"

#include "resolve/join_under_root.hpp"
#include "resolve/percent_decode.hpp"

namespace ombrix::resolve {

std::string_view target_path_of(std::string_view target) noexcept
{
    // With neither character present the search gives npos, and substr keeps the whole target.
    return target.substr(0, target.find_first_of("?#"));
}

std::string relative_path_of(std::string_view decoded_path)
{
    std::size_t first_kept = decoded_path.find_first_not_of('/');
    if (first_kept == std::string_view::npos) return std::string(default_document);
    return std::string(decoded_path.substr(first_kept));
}

// Cutting comes before decoding, so an escaped "%3F" stays in the name; stripping comes after, so
// "%2F%2Fa" gives "a".
std::string request_path(std::string_view target) { return relative_path_of(percent_decode(target_path_of(target))); }

Resolution open_request_path(std::string_view site_root, std::string_view path)
{
    std::optional<std::string> joined = join_under_root(site_root, path);
    if (!joined) return Resolution{.outcome = Outcome::refused};

    // Whatever keeps the open from succeeding (missing, denied, NUL in the name) is not found.
    auto file = platform::open_for_reading(*joined);
    if (!file) return Resolution{.outcome = Outcome::not_found};
    auto info = platform::file_info(*file);
    if (!info) return Resolution{.outcome = Outcome::metadata_failure};
    switch (info->kind) {
    case platform::FileKind::directory: return Resolution{.outcome = Outcome::directory};
    // Pipes, devices and sockets would block a worker or stream for ever: not served.
    case platform::FileKind::other: return Resolution{.outcome = Outcome::not_found};
    case platform::FileKind::regular: break;
    }
    return {Outcome::file, std::move(*file), info->length, std::move(*joined), info->stamp};
}

Resolution resolve_target(std::string_view site_root, std::string_view target)
{
    return open_request_path(site_root, request_path(target));
}

} // namespace ombrix::resolve
