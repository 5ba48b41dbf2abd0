#include "platform/peer_owner.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using ombrix::platform::OwnAccount;
using ombrix::platform::owner_of_entry;
using ombrix::platform::PeerOwner;
using ombrix::platform::SocketEntry;

constexpr std::uint8_t established = 1, fin_wait2 = 5, close_wait = 8, listen = 10;

// The traps of a diagnostics entry: each reads as unknown, never as the server's user or root.
TEST(OwnerOfEntry, NamesOnlyALiveSocketsMappedOwner)
{
    struct Case {
        std::string name;
        std::optional<SocketEntry> entry;
        OwnAccount own;
        PeerOwner expected;
    };
    const OwnAccount user{.uid = 1000, .unmapped_uid = std::nullopt};
    const OwnAccount nobody_in_namespace{.uid = 65534, .unmapped_uid = 65534};
    const OwnAccount root_in_namespace{.uid = 0, .unmapped_uid = 65534};
    const std::vector<Case> cases = {
        {"own user", SocketEntry{established, 1000, 77}, user, PeerOwner::own_user},
        {"own user, half closed", SocketEntry{fin_wait2, 1000, 77}, user, PeerOwner::own_user},
        {"own user, closing", SocketEntry{close_wait, 1000, 77}, user, PeerOwner::own_user},
        {"root", SocketEntry{established, 0, 77}, user, PeerOwner::root},
        {"another user", SocketEntry{established, 1001, 77}, user, PeerOwner::other_user},
        {"no entry", std::nullopt, user, PeerOwner::unknown},
        // A peer that closed before the lookup: its socket is nobody's, shown as uid 0.
        {"gone, uid 0 inode 0", SocketEntry{fin_wait2, 0, 0}, user, PeerOwner::unknown},
        // An orphan keeps its uid, but no program holds it any more.
        {"orphan of own user", SocketEntry{fin_wait2, 1000, 0}, user, PeerOwner::unknown},
        {"listener of own user", SocketEntry{listen, 1000, 77}, user, PeerOwner::unknown},
        {"listener of root", SocketEntry{listen, 0, 77}, user, PeerOwner::unknown},
        // In a user namespace that does not map everyone, every unmapped peer reads 65534.
        {"unmapped peer, server is 65534", SocketEntry{established, 65534, 77}, nobody_in_namespace,
         PeerOwner::unknown},
        {"unmapped peer, server is root inside", SocketEntry{established, 65534, 77}, root_in_namespace,
         PeerOwner::unknown},
        {"mapped creator, server is root inside", SocketEntry{established, 0, 77}, root_in_namespace,
         PeerOwner::own_user},
        // Where every uid is mapped, 65534 is an account like any other.
        {"nobody, all mapped", SocketEntry{established, 65534, 77}, user, PeerOwner::other_user},
        {"nobody serving nobody, all mapped", SocketEntry{established, 65534, 77},
         OwnAccount{.uid = 65534, .unmapped_uid = std::nullopt}, PeerOwner::own_user},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(owner_of_entry(c.entry, c.own), c.expected);
    }
}

} // namespace
