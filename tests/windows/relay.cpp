// A forwarder, as the user's own `ssh -L` is: it listens on 127.0.0.1, writes its port on a line
// of standard output, and relays each connection to 127.0.0.1:<port>, each direction until its
// end. Under wine a native Linux program is no process that the server can name; this one runs
// under the same wine as the server, as the same user, so the system tests reach it through here.
//
//     relay.exe <port>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/win32/windows.hpp"

namespace {

sockaddr_in loopback(u_short port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    return address;
}

// Copies from `source` to `sink` until the source's end, then passes the end on. A failure on
// either side cuts both, as a reset would.
void pump(SOCKET source, SOCKET sink)
{
    char buffer[65536];
    for (;;) {
        const int got = ::recv(source, buffer, sizeof buffer, 0);
        if (got == 0) {
            ::shutdown(sink, SD_SEND);
            return;
        }
        if (got < 0) break;
        for (int sent = 0; sent < got;) {
            const int now = ::send(sink, buffer + sent, got - sent, 0);
            if (now <= 0) {
                ::shutdown(source, SD_BOTH);
                ::shutdown(sink, SD_BOTH);
                return;
            }
            sent += now;
        }
    }
    ::shutdown(source, SD_BOTH);
    ::shutdown(sink, SD_BOTH);
}

void relay(SOCKET client, u_short upstream)
{
    const SOCKET server = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in target = loopback(upstream);
    if (server != INVALID_SOCKET && ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        std::thread back(pump, server, client);
        pump(client, server);
        back.join();
    }
    if (server != INVALID_SOCKET) ::closesocket(server);
    ::closesocket(client);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const auto upstream = static_cast<u_short>(std::atoi(argv[1]));
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = loopback(0);
    int length = sizeof address;
    if (listener == INVALID_SOCKET ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;
    std::printf("%u\n", static_cast<unsigned>(::ntohs(address.sin_port)));
    std::fflush(stdout);
    for (;;) {
        const SOCKET client = ::accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        std::thread(relay, client, upstream).detach();
    }
}
