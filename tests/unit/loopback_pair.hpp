#pragma once
// Two ends of one real loopback connection, for tests of what the server does with its end.

// Test fixture only: the server itself reaches sockets through src/platform alone, which
// accepts connections but never makes one.
#ifdef _WIN32
#include "platform/win32/windows.hpp"
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>
#include <utility>

#include "platform/socket.hpp"

namespace ombrix::test {

// A client connection to 127.0.0.1:`port`, or no socket.
inline platform::Socket connect_to_loopback(std::uint16_t port)
{
#ifdef _WIN32
    const SOCKET raw = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (raw == INVALID_SOCKET) return platform::Socket();
#else
    const int raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (raw < 0) return platform::Socket();
#endif
    platform::Socket client(static_cast<std::intptr_t>(raw));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return platform::Socket();
    return client;
}

// The test plays the client on `peer`; `accepted` is the server's end. Both empty on a failure.
struct LoopbackPair {
    platform::Socket peer;
    platform::Socket accepted;

    LoopbackPair()
    {
        auto listener = platform::listen_on_loopback(0, 1);
        if (!listener) return;
        auto port = platform::local_port(*listener);
        if (!port) return;
        peer = connect_to_loopback(*port);
        if (!peer.is_open()) return;
        auto accepted_now = platform::accept_connection(*listener);
        if (accepted_now) accepted = std::move(*accepted_now);
    }
};

} // namespace ombrix::test
