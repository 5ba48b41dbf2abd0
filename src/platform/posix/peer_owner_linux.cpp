#include "platform/peer_owner.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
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

// Netlink sockets kept open between lookups: opening one costs about three lookups. Each worker
// takes one at a time, so at most the workers' number are open at once; only these stay.
// A slot holds its descriptor plus one, 0 when empty, so that the array starts empty as it is.
constexpr std::size_t idle_netlink_cap = 8;
std::array<std::atomic<int>, idle_netlink_cap> idle_netlinks{};

// Enough for the answer's message and the few attributes the kernel adds unasked.
constexpr std::size_t answer_bytes = 512;

int take_netlink() noexcept
{
    for (auto& slot : idle_netlinks) {
        if (int held = slot.exchange(0, std::memory_order_acquire); held > 0) return held - 1;
    }
    return ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
}

void give_back_netlink(int fd) noexcept
{
    for (auto& slot : idle_netlinks) {
        int empty = 0;
        if (slot.compare_exchange_strong(empty, fd + 1, std::memory_order_release, std::memory_order_relaxed)) return;
    }
    ::close(fd);
}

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
    static std::atomic<std::uint32_t> next_sequence{1};
    const std::uint32_t sequence = next_sequence.fetch_add(1, std::memory_order_relaxed);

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
    ssize_t sent;
    do {
        sent =
            ::sendto(netlink, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof request)) return {};

    // The kernel answers within the send: the answer is queued once it returns, so the receive
    // never waits, and a missing answer is a failure, not something to wait for.
    alignas(nlmsghdr) std::array<std::byte, answer_bytes> answer{};
    ssize_t got;
    do {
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
    const int netlink = take_netlink();
    if (netlink < 0) return PeerOwner::unknown;
    const Asked asked = ask(netlink, peer_side_id(*ends));
    if (asked.reusable) give_back_netlink(netlink);
    else ::close(netlink); // an answer may still come: it must not meet the next request
    return owner_of_entry(asked.entry, own);
}

} // namespace ombrix::platform
