#pragma once
// Whether this machine can tell the user's own programs from other users'.

#include <functional>
#include <optional>
#include <string_view>

#include "http/answer/refusals.hpp"
#include "platform/peer_owner.hpp"
#include "platform/socket.hpp"

namespace ombrix::startup {

// The line written to standard error when it cannot.
inline constexpr std::string_view peers_untold_line =
    "other users' programs cannot be told apart here: every program on this machine is served";

// How often the probe's own connection is tried before the listener's entry is asked for.
inline constexpr int probe_connection_attempts = 3;

// The ways the probe asks. `via_connection` connects to a listener of its own and asks who is at
// the other end: nothing when no listener or connection could be made (another program may hold
// every port the system hands out). `via_listener` asks for the entry of the served listener,
// which needs no port. `pause` waits a little between attempts.
struct ProbeWays {
    std::function<std::optional<platform::OwnerLookup>()> via_connection;
    std::function<platform::OwnerLookup()> via_listener;
    std::function<void()> pause;
};

// On when a way names this process's user; off only when the system answers otherwise (it refuses
// or lacks the lookup, or names someone else for the server's own socket); else, when no way
// could be made to work, on: a probe that another program can make fail must not switch the
// check off. Pure but for what `ways` do: tested with scripted ways.
http::PeerCheck settle_peer_check(const ProbeWays& ways);

// settle_peer_check with the system's ways, `listener` being the served one; off after writing
// peers_untold_line, so that a machine where the lookup does not work never refuses the user's
// own browser.
http::PeerCheck probe_peer_check(const platform::Socket& listener);

} // namespace ombrix::startup
