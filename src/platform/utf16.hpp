#pragma once
// UTF-16, the system's own text on Windows, and the command line it hands over in one piece.
// Pure conversions, so they are built and tested on every host.

#include <string>
#include <string_view>
#include <vector>

namespace ombrix::platform {

// UTF-8 of `text`. An unpaired surrogate is written as the three bytes its code point would
// take (ED A0 80 to ED BF BF), which are ill-formed UTF-8: the caller can tell such text apart,
// and utf8_to_utf16 gives it back unchanged.
std::string utf16_to_utf8(std::u16string_view text);

// UTF-16 of `text`. The three-byte forms of surrogates that utf16_to_utf8 writes come back as
// those surrogates; any other ill-formed part becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// The arguments of a command line split the way Windows programs split theirs: the program
// name up to the first blank or between quotes as it stands, then arguments separated by
// blanks and tabs, where quotes group, "" inside quotes is a quote, and backslashes are
// literal unless they come before a quote (2n backslashes and a quote: n backslashes and a
// grouping quote; 2n+1 and a quote: n backslashes and a literal quote).
std::vector<std::u16string> split_command_line(std::u16string_view command_line);

} // namespace ombrix::platform
