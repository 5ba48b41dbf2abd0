#pragma once
// The conditional request: what a client's copy of a file lets the server leave out.

#include <cstdint>
#include <optional>
#include <string>

#include "http/validators.hpp"

namespace ombrix::http {

// The request's condition lines, each the value of its last line, trimmed.
struct Conditions {
    std::optional<std::string> if_none_match{};
    std::optional<std::string> if_modified_since{};
    std::optional<std::string> if_range{};

    friend bool operator==(const Conditions&, const Conditions&) = default;
};

enum class Precondition : std::uint8_t {
    serve,        // as the Range line says: 200, 206 or 416
    serve_whole,  // the client's range is of another version: 200, the Range line set aside
    not_modified, // 304: the client's copy is current
};

// For a GET or HEAD of a file whose validators are `current`, in this order: If-None-Match
// (weak comparison, "*", lists; malformed never matches), and only without it If-Modified-Since
// (not modified when the date is the file's own second, exactly; a date that is not an HTTP
// date is ignored); then, with a Range line, If-Range: a strong match of the ETag serves the
// range, anything else (a date, a weak or other tag) the whole file. A file without validators
// matches "*" alone and never keeps a range. If-Match and If-Unmodified-Since are not read.
Precondition evaluate_preconditions(const Conditions& conditions, bool has_range, const Validators& current) noexcept;

} // namespace ombrix::http
