/*
 * Judges a socket entry in two steps: entries whose uid proves nothing are turned away first, and
 * only then is the uid compared with the known accounts.
 */
#include "platform/peer_owner.hpp"

namespace ombrix::platform {
namespace {

constexpr std::uint8_t tcp_listen = 10; // TCP_LISTEN in the kernel's numbering

} // namespace

PeerOwner owner_of_entry(const std::optional<SocketEntry>& entry, const OwnAccount& own) noexcept
{
    if (!entry || entry->inode == 0 || entry->state == tcp_listen) return PeerOwner::unknown;
    // Must precede the uid comparison: with own.uid and unmapped_uid both 65534, any unmapped
    // account would otherwise pass as own_user.
    if (own.unmapped_uid && entry->uid == *own.unmapped_uid) return PeerOwner::unknown;
    return owner_of_uid(entry->uid, own.uid, own.session_uid);
}

PeerOwner owner_of_uid(std::uint32_t uid, std::uint32_t own_uid, std::optional<std::uint32_t> session_uid) noexcept
{
    // Tested before root, so a server running as uid 0 gets own_user for a uid 0 peer.
    if (uid == own_uid || (session_uid && uid == *session_uid)) return PeerOwner::own_user;
    if (uid == 0) return PeerOwner::root;
    return PeerOwner::other_user;
}

bool entry_names_own_listener(const std::optional<SocketEntry>& entry, std::uint64_t inode,
                              const OwnAccount& own) noexcept
{
    // Without the zero test, an inode of 0 would match an entry that has none.
    if (!entry || inode == 0 || entry->inode != inode || entry->state != tcp_listen) return false;
    if (own.unmapped_uid && entry->uid == *own.unmapped_uid) return false;
    return entry->uid == own.uid;
}

} // namespace ombrix::platform
