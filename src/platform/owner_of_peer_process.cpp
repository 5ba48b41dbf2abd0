#include "platform/peer_owner.hpp"

#include <cstddef>
#include <cstring>

// The record is the kernel's struct proc_bsdshortinfo (bsd/sys/proc_info.h), mirrored as far as
// the fields read; its offsets are the kernel's and must not move.

namespace ombrix::platform {
namespace {

struct ShortInfo {
    std::uint32_t pid;
    std::uint32_t parent_pid;
    std::uint32_t process_group;
    std::uint32_t status; // p_stat
    char command[16];     // MAXCOMLEN
    std::uint32_t flags;
    std::uint32_t uid; // effective
    std::uint32_t gid;
    std::uint32_t real_uid;
    std::uint32_t real_gid;
    std::uint32_t saved_uid;
    std::uint32_t saved_gid;
    std::uint32_t reserved;
};

static_assert(offsetof(ShortInfo, status) == 12 && offsetof(ShortInfo, uid) == 36 && sizeof(ShortInfo) == 64);

constexpr std::uint32_t status_zombie = 5; // SZOMB: ended, awaiting its parent

} // namespace

PeerOwner owner_of_peer_process(std::int32_t pid, std::span<const std::byte> short_info, std::uint32_t own_uid,
                                std::optional<std::uint32_t> session_uid) noexcept
{
    if (pid <= 0 || short_info.size() != sizeof(ShortInfo)) return PeerOwner::unknown;
    ShortInfo info{};
    std::memcpy(&info, short_info.data(), sizeof info);
    if (info.pid != static_cast<std::uint32_t>(pid) || info.status == status_zombie) return PeerOwner::unknown;
    return owner_of_uid(info.uid, own_uid, session_uid);
}

} // namespace ombrix::platform
