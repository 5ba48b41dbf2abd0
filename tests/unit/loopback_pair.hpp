#pragma once
// Test fixture: pairs of loopback connections, the test's end and the server's. The server
// itself reaches sockets through src/platform alone, which accepts connections but never makes
// one.

#ifdef _WIN32
#include "platform/win32/windows.hpp"
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/socket.hpp"

namespace ombrix::test {

// Two ends of one connection: the test plays the client on `peer`; `accepted` is the server's.
struct LoopbackPair {
    platform::Socket peer;
    platform::Socket accepted;

    bool is_open() const noexcept { return peer.is_open() && accepted.is_open(); }
};

// A listener on 127.0.0.1 from which pairs are made one after another.
class LoopbackPairs {
public:
    explicit LoopbackPairs(int backlog = 16)
    {
        if (auto listener = platform::listen_on_loopback(0, backlog)) listener_ = std::move(*listener);
        if (auto port = platform::local_port(listener_)) port_ = *port;
    }

    // A new pair; its sockets are empty when one could not be made.
    LoopbackPair next() const
    {
        LoopbackPair pair;
        pair.peer = connect_to(port_);
        if (!pair.peer.is_open()) return pair;
        if (auto accepted = platform::accept_connection(listener_)) pair.accepted = std::move(*accepted);
        return pair;
    }

private:
    static platform::Socket connect_to(std::uint16_t port)
    {
#ifdef _WIN32
        const SOCKET raw = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (raw == INVALID_SOCKET) return {};
#else
        const int raw = ::socket(AF_INET, SOCK_STREAM, 0);
        if (raw < 0) return {};
        ::fcntl(raw, F_SETFD, FD_CLOEXEC); // macOS has no SOCK_CLOEXEC
#endif
        platform::Socket socket(static_cast<std::intptr_t>(raw));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
        return socket;
    }

    platform::Socket listener_;
    std::uint16_t port_ = 0;
};

// What a peer read until its stream ended, failed, or time ran out.
struct ReadToEnd {
    std::string bytes;
    bool ended = false;      // the end of the stream, in order
    std::error_code failure; // a reset, or std::errc::timed_out
};

// Reads from `socket` until the end of its stream or a failure, at most `timeout` in all.
inline ReadToEnd read_to_end(const platform::Socket& socket, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + timeout;
    ReadToEnd read;
    std::vector<std::byte> buffer(65536);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        auto got = platform::receive_some_within(socket, buffer, std::max(left, std::chrono::milliseconds{0}));
        if (!got) {
            read.failure = got.error();
            return read;
        }
        if (*got == 0) {
            read.ended = true;
            return read;
        }
        read.bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
    }
}

// Sends all of `bytes` on `socket`; false on a failure.
inline bool send_all(const platform::Socket& socket, const std::string& bytes)
{
    std::span<const std::byte> rest = std::as_bytes(std::span(bytes));
    while (!rest.empty()) {
        auto sent = platform::send_some(socket, rest);
        if (!sent || *sent == 0) return false;
        rest = rest.subspan(*sent);
    }
    return true;
}

} // namespace ombrix::test
