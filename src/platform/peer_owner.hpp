#pragma once
// Who owns the other end of a loopback connection, as the system tells it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/socket.hpp"

namespace ombrix::platform {

enum class PeerOwner : unsigned char {
    own_user,   // the account this process runs as
    root,       // the system's administrator (POSIX only), who can read every file anyway
    other_user, // any other account
    unknown,    // the system could not say: the peer has gone, no entry matched, a call failed
};

// Asks the system which account owns the program at the other end of `connection`, an accepted
// loopback connection. Never waits on the peer; safe to call from any number of threads at once.
PeerOwner peer_owner(const Socket& connection) noexcept;

// What one lookup gave, as the start's probe needs it: besides the owner, whether the system
// answered at all. It has answered when it named an owner, said it has no such socket, or
// refused or lacks the lookup (a sandbox, an emulator); it has not when the lookup could not be
// made this once (no descriptor, no memory, no reply yet), which is worth another try.
struct OwnerLookup {
    PeerOwner owner = PeerOwner::unknown;
    bool answered = false;
};

// peer_owner, with whether the system answered.
OwnerLookup look_up_peer_owner(const Socket& connection) noexcept;

// Asks, the way a peer's owner is asked, who owns `listener`, this process's own listening socket:
// own_user when the system names this process's account. Needs no port and no connection.
OwnerLookup look_up_listener_owner(const Socket& listener) noexcept;

// What a Linux socket-diagnostics entry says of a socket: the one the lookup matched, if any.
struct SocketEntry {
    std::uint8_t state = 0; // the TCP state, as the kernel numbers it
    std::uint32_t uid = 0;  // as seen from this process's user namespace
    std::uint64_t inode = 0;
};

// This process's account as the entries show it, and the uid that stands for any account its
// user namespace does not map, when some are unmapped (then no peer can be told by that uid).
// A server that runs as root for a user who started it with sudo serves that user as its own.
struct OwnAccount {
    std::uint32_t uid = 0;
    std::optional<std::uint32_t> unmapped_uid;
    std::optional<std::uint32_t> session_uid;
};

// The account that started this server through sudo, from the text of SUDO_UID: only for a server
// whose effective uid is root, and only a plain decimal uid other than root's and the invalid
// 4294967295. Pure: tested on every system.
std::optional<std::uint32_t> sudo_session_uid(const char* sudo_uid, std::uint32_t effective_uid) noexcept;

// The owner that `entry` shows. A socket without an inode is no program's (a peer that closed
// leaves one with uid 0, an orphan keeps its uid), a listener is no connection's end, and the
// unmapped uid is anybody's: each is unknown. Pure: tested on every system.
PeerOwner owner_of_entry(const std::optional<SocketEntry>& entry, const OwnAccount& own) noexcept;

// Whether `entry` is this process's own listening socket, the one with inode `inode`, and shows
// this process's account. Pure: tested on every system.
bool entry_names_own_listener(const std::optional<SocketEntry>& entry, std::uint64_t inode,
                              const OwnAccount& own) noexcept;

// Both ends of an accepted IPv4 connection, addresses and ports in network byte order.
struct ConnectionEnds {
    std::uint32_t peer_address = 0;
    std::uint16_t peer_port = 0;
    std::uint32_t own_address = 0;
    std::uint16_t own_port = 0;
};

// The owner that a macOS list of TCP connections (the bytes of net.inet.tcp.pcblist_n) shows for
// the peer's socket of `ends`: the one established connection whose local end is the peer and
// whose foreign end is ours. No match, two matches, a socket without a descriptor, a record cut
// short or a list without its closing header: unknown.
// Pure: tested on every system.
PeerOwner owner_in_connection_list(std::span<const std::byte> list, const ConnectionEnds& ends, std::uint32_t own_uid,
                                   std::optional<std::uint32_t> session_uid = std::nullopt) noexcept;

} // namespace ombrix::platform
