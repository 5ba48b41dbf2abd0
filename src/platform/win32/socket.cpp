#include "platform/socket.hpp"

#include <algorithm>
#include <climits>

#include "platform/win32/errors.hpp"
#include "platform/win32/windows.hpp"

namespace ombrix::platform {
namespace {

using win32::socket_fail;

SOCKET socket_of(const Socket& socket) noexcept { return static_cast<SOCKET>(socket.native()); }

// A socket as the HANDLE that the handle and I/O calls take: on Windows a socket is one.
// NOLINTNEXTLINE(performance-no-int-to-ptr): SOCKET is a HANDLE held as an integer
HANDLE handle_of(SOCKET socket) noexcept { return reinterpret_cast<HANDLE>(socket); }

Socket own(SOCKET socket) noexcept { return Socket(static_cast<std::intptr_t>(socket)); }

// Overlapped like the sockets `socket()` makes; never inherited by the browser's helper.
constexpr DWORD socket_flags = WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT;

// Winsock 2.2 is started once, before the first socket, and never stopped: the listener
// lives as long as the process.
Result<void> start_winsock()
{
    static const int started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) return std::unexpected(win32::error_from(static_cast<DWORD>(started)));
    return {};
}

int capped_length(std::size_t size) noexcept { return size < std::size_t{INT_MAX} ? static_cast<int>(size) : INT_MAX; }

// Waits, as long as it takes, for `events` on a socket made non-blocking: false on a failure.
bool wait_until(const Socket& socket, SHORT events)
{
    WSAPOLLFD watched{};
    watched.fd = socket_of(socket);
    watched.events = events;
    return ::WSAPoll(&watched, 1, -1) != SOCKET_ERROR;
}

// 127.0.0.1:`port`, the one address the server listens on and its probe connects to.
sockaddr_in loopback_address(std::uint16_t port) noexcept
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

void SocketCloser::close(std::intptr_t handle) noexcept { ::closesocket(static_cast<SOCKET>(handle)); }

// Winsock's SOMAXCONN leaves the length to the provider's idea of reasonable, a few hundred;
// SOMAXCONN_HINT(N) asks for N itself, which the provider keeps within 200 to 65535.
int largest_listen_backlog() noexcept
{
#ifdef SOMAXCONN_HINT
    return SOMAXCONN_HINT(65535);
#else
    return -65535; // the hint's own form, where the headers lack its macro
#endif
}

Result<Socket> listen_on_loopback(std::uint16_t port, int backlog)
{
    if (auto started = start_winsock(); !started) return std::unexpected(started.error());
    SOCKET raw = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, socket_flags);
    if (raw == INVALID_SOCKET) return socket_fail();
    Socket socket = own(raw);

    // No socket option at all: address reuse here would let this bind share a port that
    // another program listens on, and take its connections.
    const sockaddr_in address = loopback_address(port);
    if (::bind(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return socket_fail();
    if (::listen(raw, backlog) != 0) return socket_fail();
    return socket;
}

void limit_unsent(const Socket&, std::size_t) noexcept {} // no such option: the send buffer bounds it

Result<std::uint16_t> local_port(const Socket& socket)
{
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(socket_of(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return socket_fail();
    return ::ntohs(address.sin_port);
}

Result<Socket> connect_to_loopback(std::uint16_t port)
{
    if (auto started = start_winsock(); !started) return std::unexpected(started.error());
    SOCKET raw = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, socket_flags);
    if (raw == INVALID_SOCKET) return socket_fail();
    Socket socket = own(raw);
    const sockaddr_in address = loopback_address(port);
    if (::connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return socket_fail();
    return socket;
}

Result<Socket> accept_connection(const Socket& listener)
{
    SOCKET raw = ::accept(socket_of(listener), nullptr, nullptr);
    if (raw == INVALID_SOCKET) return socket_fail();
    Socket connection = own(raw);
    // An accepted socket does not take the listener's no-inherit flag everywhere (wine).
    if (!::SetHandleInformation(handle_of(raw), HANDLE_FLAG_INHERIT, 0)) return win32::fail();
    return connection;
}

Result<std::size_t> receive_some(const Socket& socket, std::span<std::byte> buffer)
{
    for (;;) {
        int received =
            ::recv(socket_of(socket), reinterpret_cast<char*>(buffer.data()), capped_length(buffer.size()), 0);
        if (received >= 0) return static_cast<std::size_t>(received);
        int code = ::WSAGetLastError();
        if (code == WSAEINTR) continue;
        if (code == WSAESHUTDOWN) return 0;
        if (code == WSAEWOULDBLOCK && wait_until(socket, POLLRDNORM)) continue; // made non-blocking for sends
        return socket_fail();
    }
}

Result<std::size_t> send_some(const Socket& socket, std::span<const std::byte> bytes)
{
    for (;;) {
        int sent =
            ::send(socket_of(socket), reinterpret_cast<const char*>(bytes.data()), capped_length(bytes.size()), 0);
        if (sent != SOCKET_ERROR) return static_cast<std::size_t>(sent);
        if (::WSAGetLastError() == WSAEWOULDBLOCK && wait_until(socket, POLLWRNORM)) continue;
        return socket_fail();
    }
}

// Winsock has no flag for a single send that never waits: the socket is made non-blocking once,
// before the first such send, since the switch costs far more than a send under some Windows
// layers (wine: about 450 microseconds a switch). receive_some and send_some wait themselves.
Result<void> prepare_sends_now(const Socket& socket)
{
    // FIONBIO is an unsigned constant that the call takes as a long: the same bits.
    u_long on = 1;
    if (::ioctlsocket(socket_of(socket), static_cast<long>(FIONBIO), &on) != 0) return socket_fail();
    return {};
}

Result<std::size_t> send_some_now(const Socket& socket, std::span<const std::byte> bytes)
{
    int sent = ::send(socket_of(socket), reinterpret_cast<const char*>(bytes.data()), capped_length(bytes.size()), 0);
    if (sent != SOCKET_ERROR) return static_cast<std::size_t>(sent);
    int code = ::WSAGetLastError();
    if (code == WSAEWOULDBLOCK) return 0;
    return std::unexpected(win32::error_from(static_cast<DWORD>(code)));
}

Result<bool> wait_for_room(const Socket& socket, std::optional<std::chrono::milliseconds> timeout)
{
    WSAPOLLFD watched{};
    watched.fd = socket_of(socket);
    watched.events = POLLWRNORM;
    const int milliseconds =
        timeout ? static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout->count(), 0, INT_MAX)) : -1;
    int ready = ::WSAPoll(&watched, 1, milliseconds);
    if (ready == SOCKET_ERROR) return socket_fail();
    return ready > 0;
}

Result<void> shutdown_sending(const Socket& socket)
{
    if (::shutdown(socket_of(socket), SD_SEND) != 0) return socket_fail();
    return {};
}

Result<void> cut_connection(const Socket& socket)
{
    const bool shut = ::shutdown(socket_of(socket), SD_BOTH) == 0;
    const int code = shut ? 0 : ::WSAGetLastError();
    // A blocking receive already waiting does not notice the shutdown everywhere (wine): its
    // I/O is cancelled, so that it fails, and the receive its worker may retry sees the shutdown.
    // None waiting is no failure.
    ::CancelIoEx(handle_of(socket_of(socket)), nullptr);
    if (!shut) return std::unexpected(win32::error_from(static_cast<DWORD>(code)));
    return {};
}

Result<std::size_t> receive_some_within(const Socket& socket, std::span<std::byte> buffer,
                                        std::chrono::milliseconds timeout)
{
    WSAPOLLFD watched{};
    watched.fd = socket_of(socket);
    watched.events = POLLRDNORM;
    const int milliseconds = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
    int ready = ::WSAPoll(&watched, 1, milliseconds);
    if (ready == SOCKET_ERROR) return socket_fail();
    if (ready == 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
    return receive_some(socket, buffer);
}

void raise_connection_limit() noexcept {}

} // namespace ombrix::platform
