#include "platform/peer_owner.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/connection_ends.hpp"
#include "platform/posix/errors.hpp"

// One exact socket-diagnostics request per connection, not a dump: the kernel looks the peer's
// socket up by its four-tuple in its hash and answers with its uid and inode, at a cost that does
// not grow with the number of sockets on the machine. It needs no privilege, and answers in the
// user and network namespaces of the asking socket.

namespace ombrix::platform {
namespace {

using posix::fd_of;

// One netlink socket, opened by the first lookup (the start's probe) and kept: opening one costs
// about three lookups, and a kept one per worker would leave descriptors behind a flood. Lookups
// take turns on it; each holds it only while the kernel answers, within the send.
std::mutex netlink_turn;
int netlink_fd = -1; // guarded by netlink_turn

// Enough for the answer's message and the few attributes the kernel adds unasked.
constexpr std::size_t answer_bytes = 512;

// Reads a small number from a file of /proc; nothing when it cannot.
std::optional<std::uint32_t> read_number(const char* path) noexcept
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<char, 32> text{};
    ssize_t got = ::read(fd, text.data(), text.size() - 1);
    ::close(fd);
    if (got <= 0) return std::nullopt;
    std::uint64_t value = 0;
    bool any = false;
    for (ssize_t i = 0; i < got && text[static_cast<std::size_t>(i)] >= '0' && text[static_cast<std::size_t>(i)] <= '9';
         ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[static_cast<std::size_t>(i)] - '0');
        if (value > UINT32_MAX) return std::nullopt;
        any = true;
    }
    if (!any) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Whether this user namespace maps every uid: the initial one maps 4294967295 ids from 0, one
// made by an unprivileged user (unshare -U -r) maps its creator's alone.
bool maps_every_uid() noexcept
{
    int fd = ::open("/proc/self/uid_map", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::array<char, 4096> text{}; // at most 340 lines of the kernel's fixed width fit
    ssize_t got = ::read(fd, text.data(), text.size() - 1);
    ::close(fd);
    if (got <= 0) return false;
    // Each line is "inside outside count"; the counts add up to the ids mapped.
    std::uint64_t mapped = 0;
    std::uint64_t number = 0;
    int field = 0;
    bool in_number = false;
    for (ssize_t i = 0; i <= got; ++i) {
        const char c = i < got ? text[static_cast<std::size_t>(i)] : '\n';
        if (c >= '0' && c <= '9') {
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
            if (number > UINT32_MAX) return false;
            in_number = true;
            continue;
        }
        if (in_number) {
            if (field == 2) mapped += number;
            ++field;
            number = 0;
            in_number = false;
        }
        if (c == '\n') field = 0;
    }
    return mapped >= UINT32_MAX;
}

OwnAccount find_own_account() noexcept
{
    const auto euid = static_cast<std::uint32_t>(::geteuid());
    OwnAccount own{.uid = euid, .unmapped_uid = std::nullopt, .session_uid = std::nullopt};
    if (!maps_every_uid()) {
        constexpr std::uint32_t default_overflow_uid = 65534;
        own.unmapped_uid = read_number("/proc/sys/kernel/overflowuid").value_or(default_overflow_uid);
    } else {
        // Read once, at the first lookup (the start's probe, before any worker runs). In a
        // namespace that maps only some uids the number would name an account outside it.
        own.session_uid = sudo_session_uid(std::getenv("SUDO_UID"), euid); // NOLINT(concurrency-mt-unsafe)
    }
    return own;
}

// An IPv4 address as an IPv6 socket has it, ::ffff:a.b.c.d, in the id's four words.
void put_v4_mapped(std::uint32_t (&words)[4], std::uint32_t address) noexcept
{
    words[0] = 0;
    words[1] = 0;
    words[2] = htonl(0x0000FFFF);
    words[3] = address;
}

// The socket of `source` connected to `destination`, as the kernel's lookup names it: an IPv4
// socket's id, or an IPv6 socket's with both addresses v4-mapped (a dual-stack client, such as
// Java's or .NET's by default, connected to 127.0.0.1).
inet_diag_sockid id_of(const sockaddr_in& source, const sockaddr_in& destination, int family) noexcept
{
    inet_diag_sockid id{};
    id.idiag_sport = source.sin_port;
    id.idiag_dport = destination.sin_port;
    if (family == AF_INET6) {
        put_v4_mapped(id.idiag_src, source.sin_addr.s_addr);
        put_v4_mapped(id.idiag_dst, destination.sin_addr.s_addr);
    } else {
        id.idiag_src[0] = source.sin_addr.s_addr;
        id.idiag_dst[0] = destination.sin_addr.s_addr;
    }
    id.idiag_if = 0;
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return id;
}

bool same_socket(const inet_diag_sockid& a, const inet_diag_sockid& b, int family) noexcept
{
    const int words = family == AF_INET6 ? 4 : 1;
    for (int i = 0; i < words; ++i)
        if (a.idiag_src[i] != b.idiag_src[i] || a.idiag_dst[i] != b.idiag_dst[i]) return false;
    return a.idiag_sport == b.idiag_sport && a.idiag_dport == b.idiag_dport;
}

struct Request {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// What asking gave: the entry or none, whether the kernel answered (an entry, no such socket, or a
// refusal) rather than the asking failing this once, and whether the netlink socket is fit to keep.
struct Asked {
    std::optional<SocketEntry> entry;
    bool answered = false;
    bool reusable = false;
};

// Failures of a call that say the lookup is not to be had here, as against a shortage of the moment.
bool refused_or_missing(int error) noexcept
{
    return error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM && error != EAGAIN &&
           error != EINTR;
}

Asked ask(int netlink, const sockaddr_in& source, const sockaddr_in& destination, int family) noexcept
{
    const inet_diag_sockid id = id_of(source, destination, family);
    static std::uint32_t next_sequence = 1; // guarded by netlink_turn
    const std::uint32_t sequence = next_sequence++;

    Request request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = sequence;
    request.body.sdiag_family = static_cast<std::uint8_t>(family);
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0U;
    request.body.id = id;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent = 0;
    do {
        sent =
            ::sendto(netlink, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof request))
        return {.entry = std::nullopt, .answered = sent < 0 && refused_or_missing(errno), .reusable = false};

    // The kernel answers within the send: the answer is queued once it returns, so the receive
    // never waits, and a missing answer is a failure, not something to wait for.
    alignas(nlmsghdr) std::array<std::byte, answer_bytes> answer{};
    ssize_t got = 0;
    do {
        // NOLINTNEXTLINE(clang-analyzer-unix.BlockInCriticalSection): MSG_DONTWAIT, it never waits
        got = ::recv(netlink, answer.data(), answer.size(), MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < static_cast<ssize_t>(sizeof(nlmsghdr))) return {};

    nlmsghdr header{};
    std::memcpy(&header, answer.data(), sizeof header);
    if (header.nlmsg_seq != sequence || header.nlmsg_len > static_cast<std::uint32_t>(got)) return {};
    // No such socket, or a refusal of the request itself.
    if (header.nlmsg_type == NLMSG_ERROR) return {.entry = std::nullopt, .answered = true, .reusable = true};
    if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || header.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return {};
    inet_diag_msg message{};
    std::memcpy(&message, answer.data() + NLMSG_HDRLEN, sizeof message);
    // An IPv4 lookup may find a dual-stack socket: the kernel keeps both in one table, and names
    // the socket's own family, with its addresses v4-mapped.
    const int found_family = message.idiag_family;
    if ((found_family != AF_INET && found_family != AF_INET6) ||
        !same_socket(message.id, id_of(source, destination, found_family), found_family))
        return {.entry = std::nullopt, .answered = true, .reusable = true};
    return {.entry = SocketEntry{.state = message.idiag_state, .uid = message.idiag_uid, .inode = message.idiag_inode},
            .answered = true,
            .reusable = true};
}

// Asks for the socket of `source` connected to `destination`, IPv4 first and, when the kernel has no such socket, as an
// IPv6 socket with v4-mapped addresses: a kernel that keeps the families apart finds it only so.
Asked ask_both_families(const sockaddr_in& source, const sockaddr_in& destination) noexcept
{
    const std::lock_guard turn(netlink_turn);
    if (netlink_fd < 0) netlink_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    // Refused (a sandbox, a security module) or missing (qemu's user mode passes none through).
    if (netlink_fd < 0) return {.entry = std::nullopt, .answered = refused_or_missing(errno), .reusable = false};
    Asked asked{};
    for (const int family : {AF_INET, AF_INET6}) {
        asked = ask(netlink_fd, source, destination, family);
        if (!asked.reusable) { // an answer may still come: it must not meet the next request
            ::close(netlink_fd);
            netlink_fd = -1;
        }
        if (asked.entry || !asked.answered || netlink_fd < 0) break;
    }
    return asked;
}

const OwnAccount& own_account() noexcept
{
    static const OwnAccount own = find_own_account();
    return own;
}

} // namespace

OwnerLookup look_up_peer_owner(const Socket& connection) noexcept
{
    const OwnAccount& own = own_account();
    const std::optional<posix::Ends> ends = posix::ends_of(connection);
    if (!ends) return {};
    // The peer's socket seen from its own side: its source is the peer, its destination is us.
    const Asked asked = ask_both_families(ends->peer, ends->local);
    return {.owner = owner_of_entry(asked.entry, own), .answered = asked.answered};
}

PeerOwner peer_owner(const Socket& connection) noexcept { return look_up_peer_owner(connection).owner; }

OwnerLookup look_up_listener_owner(const Socket& listener) noexcept
{
    const OwnAccount& own = own_account();
    sockaddr_in local{};
    socklen_t length = sizeof local;
    struct stat status{};
    if (::getsockname(fd_of(listener), reinterpret_cast<sockaddr*>(&local), &length) != 0 || length != sizeof local ||
        local.sin_family != AF_INET || ::fstat(fd_of(listener), &status) != 0)
        return {};
    // A listener's entry has no foreign end: the kernel's lookup of a segment from nowhere to
    // its address and port finds it.
    const sockaddr_in nowhere{};
    const Asked asked = ask_both_families(local, nowhere);
    const bool own_listener = entry_names_own_listener(asked.entry, status.st_ino, own);
    return {.owner = own_listener ? PeerOwner::own_user : PeerOwner::unknown, .answered = asked.answered};
}

// A root server learns its session's user from sudo, or serves root's programs alone.
std::optional<std::string_view> untold_session_line() noexcept { return std::nullopt; }

} // namespace ombrix::platform
