#pragma once
// The page served for an empty request path, and named in the viewer URL.

#include <string_view>

namespace ombrix::resolve {

inline constexpr std::string_view default_document = "ombrix.html";

} // namespace ombrix::resolve
