#include "platform/peer_owner.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <libproc.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <optional>
#include <sys/socket.h>
#include <sys/sysctl.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "platform/posix/connection_ends.hpp"
#include "platform/posix/errors.hpp"

// First the kernel's answer for this one connection: the TCP_PEER_PID option names the process
// that last used the peer's socket (the kernel looks the peer up by the four-tuple in its hash,
// no privilege needed), and proc_pidinfo that process's effective uid. Where that gives no owner
// (an older kernel, a process that has ended), the list of every TCP connection with the uid of
// its socket, unprivileged (what netstat reads): the lookup reads that list and finds the peer's
// socket in it. The list's cost grows with the TCP connections on the machine; the first way's
// does not.

namespace ombrix::platform {
namespace {

using posix::fd_of;

constexpr const char* list_name = "net.inet.tcp.pcblist_n";

// About 20,000 connections; a machine with more is one where owners cannot be told.
constexpr std::size_t most_list_bytes = std::size_t{16} << 20;

// The size asked for leaves room for an eighth more connections; a list that grew beyond that
// between the two calls is asked for again, this many times in all.
constexpr int attempts = 3;

// A private option of the kernel's TCP (bsd/netinet/tcp.h, since xnu-2050), not in the SDK.
constexpr int tcp_peer_pid = 0x204;
// proc_pidinfo's flavour for struct proc_bsdshortinfo (bsd/sys/proc_info.h), and its size.
constexpr int short_bsd_info = 13;
constexpr int short_bsd_info_size = 64;

// The account that started a root server through sudo, read once.
std::optional<std::uint32_t> session_uid() noexcept
{
    static const std::optional<std::uint32_t> uid = sudo_session_uid(
        std::getenv("SUDO_UID"), static_cast<std::uint32_t>(::geteuid())); // NOLINT(concurrency-mt-unsafe)
    return uid;
}

// The owner by the connection's own option; nothing when it names none.
std::optional<PeerOwner> owner_by_peer_pid(const Socket& connection, std::uint32_t own_uid) noexcept
{
    pid_t pid = -1;
    socklen_t length = sizeof pid;
    if (::getsockopt(fd_of(connection), IPPROTO_TCP, tcp_peer_pid, &pid, &length) != 0 || length != sizeof pid ||
        pid <= 0)
        return std::nullopt;
    std::array<std::byte, short_bsd_info_size> info{};
    const int got = ::proc_pidinfo(pid, short_bsd_info, 0, info.data(), static_cast<int>(info.size()));
    if (got <= 0) return std::nullopt;
    const PeerOwner owner = owner_of_peer_process(
        pid, std::span<const std::byte>(info.data(), static_cast<std::size_t>(got)), own_uid, session_uid());
    if (owner == PeerOwner::unknown) return std::nullopt;
    return owner;
}

// The kernel copies the list under its table's lock, so lookups take turns anyway; one buffer,
// kept, bounds what they hold to one list.
std::mutex list_turn;
std::vector<std::byte> list_buffer; // guarded by list_turn

std::optional<ConnectionEnds> ends_of(const Socket& connection) noexcept
{
    const std::optional<posix::Ends> ends = posix::ends_of(connection);
    if (!ends) return std::nullopt;
    return ConnectionEnds{.peer_address = ends->peer.sin_addr.s_addr,
                          .peer_port = ends->peer.sin_port,
                          .own_address = ends->local.sin_addr.s_addr,
                          .own_port = ends->local.sin_port};
}

// What reading the list gave: its length, or whether the system refused or lacks it.
struct ListRead {
    std::optional<std::size_t> length;
    bool answered = false;
};

// Reads the list into list_buffer.
ListRead read_list() noexcept
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::size_t size = 0;
        if (::sysctlbyname(list_name, nullptr, &size, nullptr, 0) != 0)
            return {.length = std::nullopt, .answered = errno != ENOMEM};
        if (size > most_list_bytes) return {};
        if (list_buffer.size() < size) {
            try {
                list_buffer.resize(size);
            } catch (const std::bad_alloc&) {
                return {};
            }
        }
        std::size_t got = list_buffer.size();
        if (::sysctlbyname(list_name, list_buffer.data(), &got, nullptr, 0) == 0)
            return {.length = got, .answered = true};
        if (errno != ENOMEM) return {.length = std::nullopt, .answered = true};
    }
    return {};
}

} // namespace

OwnerLookup look_up_peer_owner(const Socket& connection) noexcept
{
    const auto own_uid = static_cast<std::uint32_t>(::geteuid());
    if (const std::optional<PeerOwner> owner = owner_by_peer_pid(connection, own_uid))
        return {.owner = *owner, .answered = true};
    const std::optional<ConnectionEnds> ends = ends_of(connection);
    if (!ends) return {};
    const std::lock_guard turn(list_turn);
    const ListRead read = read_list();
    if (!read.length) return {.owner = PeerOwner::unknown, .answered = read.answered};
    return {.owner = owner_in_connection_list(std::span<const std::byte>(list_buffer.data(), *read.length), *ends,
                                              own_uid, session_uid()),
            .answered = true};
}

PeerOwner peer_owner(const Socket& connection) noexcept { return look_up_peer_owner(connection).owner; }

// The list holds connections, not listeners, and the option needs a connection: no other way here.
OwnerLookup look_up_listener_owner(const Socket&) noexcept { return {}; }

// A root server learns its session's user from sudo, or serves root's programs alone.
std::optional<std::string_view> untold_session_line() noexcept { return std::nullopt; }

} // namespace ombrix::platform
