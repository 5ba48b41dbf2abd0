#pragma once
// Text made safe to show on a line of a terminal: no control character reaches it.

#include <string>
#include <string_view>

namespace ombrix::text {

// `text` with each control character written as an escape, so that what a name holds can
// neither end the line nor steer the terminal: C0 (U+0000 to U+001F) and DEL as "\n", "\r",
// "\t" or "\xHH"; C1 (U+0080 to U+009F), U+2028 and U+2029 as "\uHHHH". Every escape names
// the code point, in lower-case hex, and "\x" only ever an ASCII one. Each ill-formed UTF-8
// subpart becomes U+FFFD, so a stray byte cannot act as a C1 control either. Backslashes stay
// as they are (a Windows path is made of them): the result is for showing, not for reading back.
std::string escape_controls(std::string_view text);

} // namespace ombrix::text
