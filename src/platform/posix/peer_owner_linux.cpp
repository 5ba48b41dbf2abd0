#include "platform/peer_owner.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    OwnAccount own{.uid = static_cast<std::uint32_t>(::geteuid()), .unmapped_uid = std::nullopt};
    if (!maps_every_uid()) {
        constexpr std::uint32_t default_overflow_uid = 65534;
        own.unmapped_uid = read_number("/proc/sys/kernel/overflowuid").value_or(default_overflow_uid);
    }
    return own;
}

// Both ends of an accepted connection, as its own socket has them.
struct Ends {
    sockaddr_in local{};
    sockaddr_in peer{};
};

std::optional<Ends> ends_of(const Socket& connection) noexcept
{
    Ends ends;
    socklen_t length = sizeof ends.local;
    if (::getsockname(fd_of(connection), reinterpret_cast<sockaddr*>(&ends.local), &length) != 0 ||
        length != sizeof ends.local || ends.local.sin_family != AF_INET)
        return std::nullopt;
    length = sizeof ends.peer;
    if (::getpeername(fd_of(connection), reinterpret_cast<sockaddr*>(&ends.peer), &length) != 0 ||
        length != sizeof ends.peer || ends.peer.sin_family != AF_INET)
        return std::nullopt;
    return ends;
}

// The peer's socket seen from its own side: its source is the peer, its destination is us.
inet_diag_sockid peer_side_id(const Ends& ends) noexcept
{
    inet_diag_sockid id{};
    id.idiag_sport = ends.peer.sin_port;
    id.idiag_dport = ends.local.sin_port;
    id.idiag_src[0] = ends.peer.sin_addr.s_addr;
    id.idiag_dst[0] = ends.local.sin_addr.s_addr;
    id.idiag_if = 0;
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return id;
}

bool same_socket(const inet_diag_sockid& a, const inet_diag_sockid& b) noexcept
{
    return a.idiag_sport == b.idiag_sport && a.idiag_dport == b.idiag_dport && a.idiag_src[0] == b.idiag_src[0] &&
           a.idiag_dst[0] == b.idiag_dst[0];
}

struct Request {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// What asking gave: the entry or none, and whether the netlink socket is fit to keep.
struct Asked {
    std::optional<SocketEntry> entry;
    bool reusable = false;
};

Asked ask(int netlink, const inet_diag_sockid& id) noexcept
{
    static std::uint32_t next_sequence = 1; // guarded by netlink_turn
    const std::uint32_t sequence = next_sequence++;

    Request request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = sequence;
    request.body.sdiag_family = AF_INET;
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
    if (sent != static_cast<ssize_t>(sizeof request)) return {};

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
    if (header.nlmsg_type == NLMSG_ERROR) return {.entry = std::nullopt, .reusable = true}; // no such socket
    if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || header.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return {};
    inet_diag_msg message{};
    std::memcpy(&message, answer.data() + NLMSG_HDRLEN, sizeof message);
    if (message.idiag_family != AF_INET || !same_socket(message.id, id))
        return {.entry = std::nullopt, .reusable = true};
    return {.entry = SocketEntry{.state = message.idiag_state, .uid = message.idiag_uid, .inode = message.idiag_inode},
            .reusable = true};
}

} // namespace

PeerOwner peer_owner(const Socket& connection) noexcept
{
    static const OwnAccount own = find_own_account();
    const std::optional<Ends> ends = ends_of(connection);
    if (!ends) return PeerOwner::unknown;
    const inet_diag_sockid id = peer_side_id(*ends);
    std::optional<SocketEntry> entry;
    {
        const std::lock_guard turn(netlink_turn);
        if (netlink_fd < 0) netlink_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (netlink_fd < 0) return PeerOwner::unknown;
        const Asked asked = ask(netlink_fd, id);
        if (!asked.reusable) { // an answer may still come: it must not meet the next request
            ::close(netlink_fd);
            netlink_fd = -1;
        }
        entry = asked.entry;
    }
    return owner_of_entry(entry, own);
}

} // namespace ombrix::platform
