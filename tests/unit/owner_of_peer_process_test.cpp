/*
 * Process records are composed in memory and given to owner_of_peer_process with the pid that was
 * asked about, so the verdicts are tested without a real peer process. A record counts only if it
 * has the exact size, carries the pid asked for and shows a process that has not ended; then its
 * effective uid is compared with the server's uid, the sudo session's uid and root.
 */
#include "platform/peer_owner.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using ombrix::platform::owner_of_peer_process;
using ombrix::platform::PeerOwner;

constexpr std::int32_t peer_pid = 4242;
constexpr std::uint32_t own_uid = 501;
constexpr std::uint32_t running = 2, sleeping = 3, zombie = 5; // SRUN, SSLEEP, SZOMB

// A proc_bsdshortinfo built byte by byte at the kernel's offsets, apart from the code that reads it.
std::vector<std::byte> short_info(std::uint32_t pid, std::uint32_t uid, std::uint32_t status = sleeping,
                                  std::size_t size = 64)
{
    // The buffer is filled at full size and resized last, so the writes stay in bounds whatever
    // size is asked for. Cut to 40 bytes, it still holds the uid at 36 to 39, yet the answer must
    // be unknown; grown to 72, it ends in eight zero bytes.
    std::vector<std::byte> bytes(64);
    const auto put = [&](std::size_t at, std::uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); };
    put(0, pid);
    put(4, 1); // parent
    put(12, status);
    put(36, uid);  // effective uid
    put(44, 7777); // real uid, unread: the effective one decides
    put(52, 8888); // saved uid
    bytes.resize(size);
    return bytes;
}

TEST(OwnerOfPeerProcess, NamesTheLivePeerProcesssEffectiveUid)
{
    struct Case {
        std::string name;
        std::int32_t pid;
        std::vector<std::byte> info;
        std::optional<std::uint32_t> session_uid;
        PeerOwner expected;
    };
    // The unknown rows carry tempting data: the zombie has the right pid and uid, and pid 0 comes
    // with a matching record of uid 0, which must not be read as root.
    const std::vector<Case> cases = {
        {"own user", peer_pid, short_info(peer_pid, own_uid), std::nullopt, PeerOwner::own_user},
        {"own user, running", peer_pid, short_info(peer_pid, own_uid, running), std::nullopt, PeerOwner::own_user},
        {"root", peer_pid, short_info(peer_pid, 0), std::nullopt, PeerOwner::root},
        {"another user", peer_pid, short_info(peer_pid, 502), std::nullopt, PeerOwner::other_user},
        {"sudo's user of a root server", peer_pid, short_info(peer_pid, 502), 502, PeerOwner::own_user},
        {"another user of a root server", peer_pid, short_info(peer_pid, 503), 502, PeerOwner::other_user},
        {"ended", peer_pid, short_info(peer_pid, own_uid, zombie), std::nullopt, PeerOwner::unknown},
        {"another pid's record", peer_pid, short_info(peer_pid + 1, own_uid), std::nullopt, PeerOwner::unknown},
        {"no process", 0, short_info(0, 0), std::nullopt, PeerOwner::unknown},
        {"none found", -1, short_info(0, own_uid), std::nullopt, PeerOwner::unknown},
        {"cut short", peer_pid, short_info(peer_pid, own_uid, sleeping, 40), std::nullopt, PeerOwner::unknown},
        {"nothing written", peer_pid, {}, std::nullopt, PeerOwner::unknown},
        {"longer than the kernel's", peer_pid, short_info(peer_pid, own_uid, sleeping, 72), std::nullopt,
         PeerOwner::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(owner_of_peer_process(c.pid, c.info, own_uid, c.session_uid), c.expected);
    }
}

} // namespace
