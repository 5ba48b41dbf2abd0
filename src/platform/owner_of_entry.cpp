#include "platform/peer_owner.hpp"

namespace ombrix::platform {
namespace {

constexpr std::uint8_t tcp_listen = 10; // TCP_LISTEN in the kernel's numbering

} // namespace

PeerOwner owner_of_entry(const std::optional<SocketEntry>& entry, const OwnAccount& own) noexcept
{
    if (!entry || entry->inode == 0 || entry->state == tcp_listen) return PeerOwner::unknown;
    if (own.unmapped_uid && entry->uid == *own.unmapped_uid) return PeerOwner::unknown;
    if (entry->uid == own.uid) return PeerOwner::own_user;
    if (entry->uid == 0) return PeerOwner::root;
    return PeerOwner::other_user;
}

} // namespace ombrix::platform
