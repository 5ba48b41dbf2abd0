#pragma once

#include <string_view>

namespace ombrix::http {

inline constexpr std::string_view default_content_type = "application/octet-stream";

// The content type for the file at `path`, by the extension of its last component
// (ASCII letters compared without case).
std::string_view content_type_for(std::string_view path) noexcept;

} // namespace ombrix::http
