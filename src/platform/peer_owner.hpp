#pragma once
// Who owns the other end of a loopback connection, as the system tells it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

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

// Where this server may run as another account than the session's user and cannot tell that
// user's account (Windows: a shell whose process cannot be read), what the start writes on
// standard error: that user's programs are refused. Nothing elsewhere.
inline constexpr std::string_view session_untold_line =
    "the account of this session's user could not be read: only programs of the account this server runs as are "
    "served";
std::optional<std::string_view> untold_session_line() noexcept;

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

// The owner a peer's uid names on a POSIX system: the user's own at `own_uid` or at the uid of the
// session's user who started the server through sudo, root at uid 0, else another user. Pure:
// tested on every system.
PeerOwner owner_of_uid(std::uint32_t uid, std::uint32_t own_uid, std::optional<std::uint32_t> session_uid) noexcept;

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

// The owner that macOS shows for the process at the other end of a connection: `pid` is what
// the connection's TCP_PEER_PID option gave (the process that last used the peer's socket), and
// `short_info` the bytes proc_pidinfo(PROC_PIDT_SHORTBSDINFO) wrote for it. The process's
// effective uid names the owner. No process (a pid of 0 or less), a record cut short or of
// another pid, a process that has ended: unknown. Pure: tested on every system.
PeerOwner owner_of_peer_process(std::int32_t pid, std::span<const std::byte> short_info, std::uint32_t own_uid,
                                std::optional<std::uint32_t> session_uid = std::nullopt) noexcept;

// A row of Windows' table of TCP connections, as far as the lookup reads it. Addresses and ports
// are in network byte order; a row of the IPv6 table whose addresses are both v4-mapped is read
// with their IPv4 part.
struct TcpRow {
    std::uint32_t state = 0; // MIB_TCP_STATE numbering
    std::uint32_t local_address = 0;
    std::uint16_t local_port = 0;
    std::uint32_t remote_address = 0;
    std::uint16_t remote_port = 0;
    std::uint32_t pid = 0;    // the process that bound the socket
    std::int64_t created = 0; // when it was bound, as a FILETIME; 0 when the table gives no time
};

// The row of the peer's socket for `ends`: local end the peer, remote end ours. A four-tuple may
// have several rows (a socket in TIME_WAIT, with pid 0, beside a newer established one): the one
// established row, else the one row in any other state but listening. None, or two of a kind:
// nothing. Pure: tested on every system.
std::optional<TcpRow> peer_row(std::span<const TcpRow> rows, const ConnectionEnds& ends) noexcept;

// The one listening row of `address` and `port` (network order). Pure: tested on every system.
std::optional<TcpRow> listener_row(std::span<const TcpRow> rows, std::uint32_t address, std::uint16_t port) noexcept;

// Whether the process of a row's pid, created at `process_created` (a FILETIME), can be the one
// that bound the row's socket: created at or before it. A pid is reused once its process has
// ended, so a later process of that number is another program. Either time missing: no.
// Pure: tested on every system.
bool process_made_row(std::int64_t process_created, const TcpRow& row) noexcept;

// The IPv4 address (network order) of a v4-mapped IPv6 address ::ffff:a.b.c.d, else nothing.
// Pure: tested on every system.
std::optional<std::uint32_t> v4_mapped_address(std::span<const std::uint8_t, 16> address) noexcept;

} // namespace ombrix::platform
