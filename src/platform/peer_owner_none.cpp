// No lookup of a peer's owner (POSIX systems other than Linux and macOS): every peer is unknown,
// and the system's answer is that it has none, so the start's probe finds that owners cannot be
// told apart and says so, and everyone is served as before.

#include "platform/peer_owner.hpp"

namespace ombrix::platform {

PeerOwner peer_owner(const Socket&) noexcept { return PeerOwner::unknown; }

OwnerLookup look_up_peer_owner(const Socket&) noexcept { return {.owner = PeerOwner::unknown, .answered = true}; }

OwnerLookup look_up_listener_owner(const Socket&) noexcept { return {.owner = PeerOwner::unknown, .answered = true}; }

std::optional<std::string_view> untold_session_line() noexcept { return std::nullopt; }

} // namespace ombrix::platform
