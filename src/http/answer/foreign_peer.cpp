/*
 * Turns the owner found for a peer into a yes or no on refusing its request.
 */
#include "http/answer/foreign_peer.hpp"

namespace ombrix::http {

bool is_foreign_peer(std::optional<platform::PeerOwner> owner) noexcept
{
    if (!owner) return false;
    switch (*owner) {
    case platform::PeerOwner::own_user:
    case platform::PeerOwner::root: return false;
    case platform::PeerOwner::other_user:
    case platform::PeerOwner::unknown: return true;
    }
    // A value outside the enumerators is refused too.
    return true;
}

} // namespace ombrix::http
