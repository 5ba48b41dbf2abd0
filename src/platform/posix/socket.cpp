#include "platform/socket.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix/errors.hpp"

namespace ombrix::platform {
namespace {

using posix::fail;
using posix::fd_of;

// A write to a connection the peer has closed must fail with EPIPE, not raise SIGPIPE. Where the
// socket itself can be told so (SO_NOSIGPIPE: macOS, the BSDs) it is, on accepting it; macOS's
// headers define MSG_NOSIGNAL as well, so that cannot be what tells the systems apart. Linux has
// only the flag on each send.
#ifdef SO_NOSIGPIPE
void suppress_sigpipe(int fd)
{
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
}
constexpr int send_flags = 0;
#else
void suppress_sigpipe(int) {}
constexpr int send_flags = MSG_NOSIGNAL;
#endif

int new_tcp_socket()
{
#ifdef SOCK_CLOEXEC
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#else
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#endif
}

// 127.0.0.1:`port`, the one address the server listens on and its probe connects to.
sockaddr_in loopback_address(std::uint16_t port) noexcept
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

void SocketCloser::close(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }

// Linux, macOS and the BSDs cut a longer backlog down to their own maximum (net.core.somaxconn,
// kern.ipc.somaxconn) without failing, so asking for the most a queue length may be takes that
// maximum, whatever the administrator set it to; SOMAXCONN is only the headers' idea of it.
int largest_listen_backlog() noexcept { return 65535; }

Result<Socket> listen_on_loopback(std::uint16_t port, int backlog)
{
    int fd = new_tcp_socket();
    if (fd < 0) return fail();
    Socket socket(fd);

    // Lets a restarted server take back its port while old connections sit in TIME_WAIT;
    // a port that another socket is listening on still refuses the bind.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    const sockaddr_in address = loopback_address(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail();
    if (::listen(fd, backlog) != 0) return fail();
    return socket;
}

void limit_unsent([[maybe_unused]] const Socket& socket, [[maybe_unused]] std::size_t bytes) noexcept
{
#ifdef TCP_NOTSENT_LOWAT
    const int unsent = static_cast<int>(std::min<std::size_t>(bytes, INT_MAX));
    ::setsockopt(fd_of(socket), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent, sizeof unsent);
#endif
}

Result<std::uint16_t> local_port(const Socket& socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return fail();
    return ntohs(address.sin_port);
}

Result<Socket> connect_to_loopback(std::uint16_t port)
{
    int fd = new_tcp_socket();
    if (fd < 0) return fail();
    Socket socket(fd);
    const sockaddr_in address = loopback_address(port);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return socket;
        if (errno != EINTR) return fail();
    }
}

Result<Socket> accept_connection(const Socket& listener)
{
#ifdef __linux__
    int fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
#else
    int fd = ::accept(fd_of(listener), nullptr, nullptr);
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
    if (fd < 0) return fail();
    suppress_sigpipe(fd);
    return Socket(fd);
}

Result<std::size_t> receive_some(const Socket& socket, std::span<std::byte> buffer)
{
    for (;;) {
        ssize_t received = ::recv(fd_of(socket), buffer.data(), buffer.size(), 0);
        if (received >= 0) return static_cast<std::size_t>(received);
        if (errno == EINTR) continue;
        if (errno == ESHUTDOWN) return 0;
        return fail();
    }
}

Result<std::size_t> send_some(const Socket& socket, std::span<const std::byte> bytes)
{
    std::size_t length = bytes.size() < std::size_t{INT_MAX} ? bytes.size() : std::size_t{INT_MAX};
    ssize_t sent = ::send(fd_of(socket), bytes.data(), length, send_flags);
    if (sent < 0) return fail();
    return static_cast<std::size_t>(sent);
}

Result<void> prepare_sends_now(const Socket&) { return {}; } // each send says it never waits

Result<std::size_t> send_some_now(const Socket& socket, std::span<const std::byte> bytes)
{
    std::size_t length = bytes.size() < std::size_t{INT_MAX} ? bytes.size() : std::size_t{INT_MAX};
    ssize_t sent = ::send(fd_of(socket), bytes.data(), length, send_flags | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return fail();
}

Result<bool> wait_for_room(const Socket& socket, std::optional<std::chrono::milliseconds> timeout)
{
    pollfd watched{};
    watched.fd = fd_of(socket);
    watched.events = POLLOUT;
    const int milliseconds =
        timeout ? static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout->count(), 0, INT_MAX)) : -1;
    for (;;) {
        int ready = ::poll(&watched, 1, milliseconds);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return fail();
    }
}

Result<void> shutdown_sending(const Socket& socket)
{
    if (::shutdown(fd_of(socket), SHUT_WR) != 0) return fail();
    return {};
}

Result<void> cut_connection(const Socket& socket)
{
    if (::shutdown(fd_of(socket), SHUT_RDWR) != 0) return fail();
    return {};
}

Result<std::size_t> receive_some_within(const Socket& socket, std::span<std::byte> buffer,
                                        std::chrono::milliseconds timeout)
{
    pollfd watched{};
    watched.fd = fd_of(socket);
    watched.events = POLLIN;
    const int milliseconds = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
    for (;;) {
        int ready = ::poll(&watched, 1, milliseconds);
        if (ready > 0) return receive_some(socket, buffer);
        if (ready == 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
        if (errno != EINTR) return fail();
    }
}

void raise_connection_limit() noexcept
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace ombrix::platform
