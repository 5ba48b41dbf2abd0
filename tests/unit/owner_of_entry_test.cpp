/*
 * Tables of hand-built socket entries are run through owner_of_entry and entry_names_own_listener,
 * and texts through sudo_session_uid, so no real socket, namespace or sudo session is needed. An
 * entry is judged by its state, its uid and its inode together, against an OwnAccount holding the
 * server's uid, the uid that stands for unmapped accounts and the uid behind a sudo session.
 * Whatever cannot be tied to a program that still holds the socket must come out as unknown. The
 * three tests share only the state numbers, so rows can be added or moved freely.
 */
#include "platform/peer_owner.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using ombrix::platform::entry_names_own_listener;
using ombrix::platform::OwnAccount;
using ombrix::platform::owner_of_entry;
using ombrix::platform::PeerOwner;
using ombrix::platform::SocketEntry;
using ombrix::platform::sudo_session_uid;

// Linux's TCP state numbers. In fin_wait2 and close_wait one direction is already shut but a
// program may still hold the socket, so the state alone does not make such an entry unknown;
// listen does.
constexpr std::uint8_t established = 1, fin_wait2 = 5, close_wait = 8, listen = 10;

// The traps of a diagnostics entry: each reads as unknown, never as the server's user or root.
TEST(OwnerOfEntry, NamesOnlyALiveSocketsMappedOwner)
{
    struct Case {
        std::string name;
        // Empty when the lookup found no entry, which must give unknown.
        std::optional<SocketEntry> entry;
        OwnAccount own;
        PeerOwner expected;
    };
    // With no unmapped_uid, each uid in an entry is taken at face value, 65534 included.
    const OwnAccount user{.uid = 1000, .unmapped_uid = std::nullopt, .session_uid = std::nullopt};
    // The server's uid equals the unmapped uid here, so a plain comparison of uids would take each
    // unmapped peer for the server's own user. The unmapped uid has to be ruled out before the
    // uids are compared.
    const OwnAccount nobody_in_namespace{.uid = 65534, .unmapped_uid = 65534, .session_uid = std::nullopt};
    // Uid 0 is the server's own account here, so an entry with uid 0 must give own_user and not
    // root: the own account takes precedence over the root answer.
    const OwnAccount root_in_namespace{.uid = 0, .unmapped_uid = 65534, .session_uid = std::nullopt};
    // Two uids count as own here, 0 and 1000. Uid 1001 is still other_user, and an entry with
    // inode 0 or in the listen state stays unknown even for 1000.
    const OwnAccount sudo_root{.uid = 0, .unmapped_uid = std::nullopt, .session_uid = 1000};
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
         OwnAccount{.uid = 65534, .unmapped_uid = std::nullopt, .session_uid = std::nullopt}, PeerOwner::own_user},
        // Root's server started by sudo serves the account that ran sudo as well, and no other.
        {"sudo's user, server is root", SocketEntry{established, 1000, 77}, sudo_root, PeerOwner::own_user},
        {"another user, server is sudo's root", SocketEntry{established, 1001, 77}, sudo_root, PeerOwner::other_user},
        {"root, server is sudo's root", SocketEntry{established, 0, 77}, sudo_root, PeerOwner::own_user},
        {"sudo's user, gone", SocketEntry{fin_wait2, 1000, 0}, sudo_root, PeerOwner::unknown},
        {"sudo's user, listening", SocketEntry{listen, 1000, 77}, sudo_root, PeerOwner::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(owner_of_entry(c.entry, c.own), c.expected);
    }
}

// The server's own listener, found by its inode and shown with the server's account.
TEST(OwnerOfEntry, NamesTheOwnListenerOnlyByItsInodeAndAccount)
{
    struct Case {
        std::string name;
        std::optional<SocketEntry> entry;
        // The inode of the listener being sought, which the entry must carry.
        std::uint64_t inode;
        OwnAccount own;
        bool expected;
    };
    const OwnAccount user{.uid = 1000, .unmapped_uid = std::nullopt, .session_uid = std::nullopt};
    const OwnAccount root_in_namespace{.uid = 0, .unmapped_uid = 65534, .session_uid = std::nullopt};
    // The first row meets all conditions and the false rows each break one. Equal numbers are not
    // enough: inode 0 sought and found is still false, and so is uid 65534 on both sides when that
    // uid stands for unmapped accounts.
    const std::vector<Case> cases = {
        {"own listener", SocketEntry{listen, 1000, 77}, 77, user, true},
        {"own listener, root inside a namespace", SocketEntry{listen, 0, 77}, 77, root_in_namespace, true},
        {"no entry", std::nullopt, 77, user, false},
        {"another socket's inode", SocketEntry{listen, 1000, 78}, 77, user, false},
        {"no inode", SocketEntry{listen, 1000, 0}, 0, user, false},
        {"not listening", SocketEntry{established, 1000, 77}, 77, user, false},
        {"shown as another account", SocketEntry{listen, 1001, 77}, 77, user, false},
        {"shown as the unmapped uid", SocketEntry{listen, 65534, 77}, 77,
         OwnAccount{.uid = 65534, .unmapped_uid = 65534, .session_uid = std::nullopt}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entry_names_own_listener(c.entry, c.inode, c.own), c.expected);
    }
}

// The text is believed only when euid is 0, and then only if it is wholly decimal digits: a sign,
// a blank on either side or a letter inside gives no uid.
TEST(SudoSessionUid, OnlyRootTakesAPlainUidFromSudo)
{
    struct Case {
        // Null stands for a variable that is not set; it gives the same result as an empty text.
        const char* text;
        std::uint32_t euid;
        std::optional<std::uint32_t> expected;
    };
    // The accepted range runs from 1 to 4294967294. Zero is refused as it names root itself, and
    // 4294967296 is one past 32 bits: cut to a uint32_t it would become 0, so the overflow has to
    // be noticed and not wrapped.
    const std::vector<Case> cases = {
        {"1000", 0, 1000},
        {"54321", 0, 54321},
        {"4294967294", 0, 4294967294U},
        {"1000", 1000, std::nullopt}, // any account but root may set it to anything
        {"1000", 1001, std::nullopt},
        {nullptr, 0, std::nullopt},
        {"", 0, std::nullopt},
        {"0", 0, std::nullopt},
        {"4294967295", 0, std::nullopt}, // (uid_t)-1
        {"4294967296", 0, std::nullopt},
        {"99999999999999999999", 0, std::nullopt},
        {"-1", 0, std::nullopt},
        {"+1000", 0, std::nullopt},
        {" 1000", 0, std::nullopt},
        {"1000 ", 0, std::nullopt},
        {"10a0", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        EXPECT_EQ(sudo_session_uid(c.text, c.euid), c.expected);
    }
}

} // namespace
