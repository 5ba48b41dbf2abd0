#pragma once
// Whether this machine can tell the user's own programs from other users'.

#include <string_view>

#include "http/answer/refusals.hpp"

namespace ombrix::startup {

// The line written to standard error when it cannot.
inline constexpr std::string_view peers_untold_line =
    "other users' programs cannot be told apart here: every program on this machine is served";

// Connects once to a listener of its own and asks who is at the other end: on when the system
// names this process's own user, else off after writing peers_untold_line, so that a machine
// where the lookup does not work never refuses the user's own browser.
http::PeerCheck probe_peer_check();

} // namespace ombrix::startup
