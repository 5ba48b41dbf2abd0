#include "platform/peer_owner.hpp"

#include <cerrno>
#include <cstddef>
#include <mutex>
#include <netinet/in.h>
#include <new>
#include <optional>
#include <sys/socket.h>
#include <sys/sysctl.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "platform/posix/errors.hpp"

// macOS names no owner for one connection, but lists every TCP connection with the uid of its
// socket, unprivileged (what netstat reads): the lookup reads that list and finds the peer's
// socket in it. Its cost grows with the TCP connections on the machine.

namespace ombrix::platform {
namespace {

using posix::fd_of;

constexpr const char* list_name = "net.inet.tcp.pcblist_n";

// About 20,000 connections; a machine with more is one where owners cannot be told.
constexpr std::size_t most_list_bytes = std::size_t{16} << 20;

// The size asked for leaves room for an eighth more connections; a list that grew beyond that
// between the two calls is asked for again, this many times in all.
constexpr int attempts = 3;

// The kernel copies the list under its table's lock, so lookups take turns anyway; one buffer,
// kept, bounds what they hold to one list.
std::mutex list_turn;
std::vector<std::byte> list_buffer; // guarded by list_turn

std::optional<ConnectionEnds> ends_of(const Socket& connection) noexcept
{
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t length = sizeof local;
    if (::getsockname(fd_of(connection), reinterpret_cast<sockaddr*>(&local), &length) != 0 || length != sizeof local ||
        local.sin_family != AF_INET)
        return std::nullopt;
    length = sizeof peer;
    if (::getpeername(fd_of(connection), reinterpret_cast<sockaddr*>(&peer), &length) != 0 || length != sizeof peer ||
        peer.sin_family != AF_INET)
        return std::nullopt;
    return ConnectionEnds{.peer_address = peer.sin_addr.s_addr,
                          .peer_port = peer.sin_port,
                          .own_address = local.sin_addr.s_addr,
                          .own_port = local.sin_port};
}

// Reads the list into list_buffer: the bytes written, or nothing.
std::optional<std::size_t> read_list() noexcept
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::size_t size = 0;
        if (::sysctlbyname(list_name, nullptr, &size, nullptr, 0) != 0 || size > most_list_bytes) return std::nullopt;
        if (list_buffer.size() < size) {
            try {
                list_buffer.resize(size);
            } catch (const std::bad_alloc&) {
                return std::nullopt;
            }
        }
        std::size_t got = list_buffer.size();
        if (::sysctlbyname(list_name, list_buffer.data(), &got, nullptr, 0) == 0) return got;
        if (errno != ENOMEM) return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

PeerOwner peer_owner(const Socket& connection) noexcept
{
    const std::optional<ConnectionEnds> ends = ends_of(connection);
    if (!ends) return PeerOwner::unknown;
    const auto own_uid = static_cast<std::uint32_t>(::geteuid());
    const std::lock_guard turn(list_turn);
    const std::optional<std::size_t> got = read_list();
    if (!got) return PeerOwner::unknown;
    return owner_in_connection_list(std::span<const std::byte>(list_buffer.data(), *got), *ends, own_uid);
}

} // namespace ombrix::platform
