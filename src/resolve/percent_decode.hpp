#pragma once

#include <string>
#include <string_view>

namespace ombrix::resolve {

// Decodes "%XX" escapes in one pass (what an escape yields is never decoded again) and
// makes the result valid UTF-8 by replacing each maximal ill-formed subpart with U+FFFD.
// A "%" without two hex digits after it stays literal. Never fails.
std::string percent_decode(std::string_view target_path);

} // namespace ombrix::resolve
