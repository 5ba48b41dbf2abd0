#pragma once
// From a request target to an open file beneath the site root.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.hpp"

namespace ombrix::resolve {

// The page served for an empty request path, and named in the viewer URL.
inline constexpr std::string_view default_document = "ombrix.html";

enum class Outcome : std::uint8_t { file, refused, not_found, directory, metadata_failure };

// What a target resolved to; `file`, `length`, `joined_path` and `stamp` are set for Outcome::file
// only, all from the one open handle the body is read from.
// A default Resolution names no file: only a successful open may claim one.
struct Resolution {
    Outcome outcome = Outcome::not_found;
    platform::File file{};
    std::uint64_t length = 0;
    std::string joined_path{};
    platform::FileStamp stamp{};
};

// The target before its first "?" or "#".
std::string_view target_path_of(std::string_view target) noexcept;

// The decoded path without its leading "/" characters, or the default document when
// nothing is left.
std::string relative_path_of(std::string_view decoded_path);

// The path a request target names, decoded once for all its uses: the target before its
// first "?" or "#", percent-decoded, without its leading "/" characters, and the default
// document when nothing is left. Never fails; its confinement is open_request_path's.
std::string request_path(std::string_view target);

// Confines `path` (as request_path gives it) beneath `site_root`, then opens what it names:
// refused when it would leave the root; a file, open with its length and joined path, for a
// regular file; directory for a directory; metadata_failure when the open file cannot be
// described; not found when the open fails or names anything else.
Resolution open_request_path(std::string_view site_root, std::string_view path);

// open_request_path of request_path(target).
Resolution resolve_target(std::string_view site_root, std::string_view target);

} // namespace ombrix::resolve
