// The unsent cap over real loopback sockets, read back from the system: the listener's
// connections start with it, and limit_unsent moves it on one connection.

#include "platform/socket.hpp"

#include <gtest/gtest.h>

// Test fixture only: the cap is read back, and the client end made, with the system's calls.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "http/limits.hpp"
#include "startup/listener.hpp"

namespace {

using ombrix::platform::Socket;

// The socket's TCP_NOTSENT_LOWAT, or -1 when it cannot be read.
long unsent_cap_of(const Socket& socket)
{
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(static_cast<int>(socket.native()), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, &length) != 0)
        return -1;
    return value;
}

// A client end connected to 127.0.0.1:`port`, or no socket.
Socket connect_to_loopback(std::uint16_t port)
{
    Socket client(::socket(AF_INET, SOCK_STREAM, 0));
    ::fcntl(static_cast<int>(client.native()), F_SETFD, FD_CLOEXEC); // macOS has no SOCK_CLOEXEC
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    if (::connect(static_cast<int>(client.native()), raw, sizeof address) != 0) return Socket();
    return client;
}

TEST(UnsentCap, TheListenersConnectionsStartWithItAndLimitUnsentMovesOneAlone)
{
    auto listener = ombrix::startup::bind_loopback(0);
    ASSERT_TRUE(listener.has_value()) << listener.error().message();
    auto port = ombrix::platform::local_port(*listener);
    ASSERT_TRUE(port.has_value());
    const Socket clients[] = {connect_to_loopback(*port), connect_to_loopback(*port)};
    ASSERT_TRUE(clients[0].is_open() && clients[1].is_open());
    auto first = ombrix::platform::accept_connection(*listener);
    auto second = ombrix::platform::accept_connection(*listener);
    ASSERT_TRUE(first.has_value() && second.has_value());

    const long cap = static_cast<long>(ombrix::http::unsent_cap_bytes);
    const long large = static_cast<long>(ombrix::http::large_copy_buffer_bytes);
    EXPECT_EQ(unsent_cap_of(*first), cap) << "an accepted connection does not start with the cap";
    ombrix::platform::limit_unsent(*first, ombrix::http::large_copy_buffer_bytes);
    EXPECT_EQ(unsent_cap_of(*first), large);
    EXPECT_EQ(unsent_cap_of(*second), cap) << "lifting one connection's cap moved another's";
    ombrix::platform::limit_unsent(*first, ombrix::http::unsent_cap_bytes);
    EXPECT_EQ(unsent_cap_of(*first), cap);
}

} // namespace
