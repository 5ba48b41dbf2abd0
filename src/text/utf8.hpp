#pragma once
// UTF-8 decoding with the Unicode Standard's maximal-subpart rule for ill-formed input.

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrix::text {

// One step of decoding: a well-formed character, or a maximal ill-formed subpart.
struct Utf8Step {
    char32_t code_point; // U+FFFD when ill-formed
    std::size_t length;  // bytes taken, at least 1
    bool well_formed;
};

// Decodes the character that starts at `at` (which must be < text.size()). Overlong forms,
// surrogates and values above U+10FFFF are ill-formed; an ill-formed step covers the
// longest prefix of a well-formed sequence that breaks off, or one byte.
Utf8Step decode_utf8(std::string_view text, std::size_t at) noexcept;

bool is_valid_utf8(std::string_view text) noexcept;

// `text` with each maximal ill-formed subpart replaced by U+FFFD (EF BF BD).
std::string replace_ill_formed_utf8(std::string_view text);

} // namespace ombrix::text
