// No lookup of a peer's owner (POSIX systems other than Linux and macOS): every peer is unknown,
// so the start's probe finds that owners cannot be told apart and says so, and everyone is
// served as before.

#include "platform/peer_owner.hpp"

namespace ombrix::platform {

PeerOwner peer_owner(const Socket&) noexcept { return PeerOwner::unknown; }

} // namespace ombrix::platform
