#include "platform/peer_owner.hpp"

#include <cstddef>
#include <new>
#include <vector>

#include "platform/win32/windows.hpp"

#include <iphlpapi.h>

// The system's table of TCP connections names the process at each end; the peer's process is
// the user's when it is this one, or when its token's user is this process's. Another account's
// process cannot be opened at all without the debug privilege: unknown, and so refused.

namespace ombrix::platform {
namespace {

struct HandleCloser {
    static void close(std::intptr_t handle) noexcept
    {
        ::CloseHandle(
            reinterpret_cast<HANDLE>(handle)); // NOLINT(performance-no-int-to-ptr): a HANDLE held as an integer
    }
};
using OwnedHandle = UniqueHandle<HandleCloser>;

HANDLE handle_of(const OwnedHandle& handle) noexcept
{
    return reinterpret_cast<HANDLE>(handle.native()); // NOLINT(performance-no-int-to-ptr): as above
}

OwnedHandle own(HANDLE handle) noexcept
{
    return handle != nullptr ? OwnedHandle(reinterpret_cast<std::intptr_t>(handle)) : OwnedHandle();
}

// The TOKEN_USER of a process's token, whose SID names its account; empty when it cannot be read.
std::vector<std::byte> token_user_of(HANDLE process)
{
    HANDLE raw_token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw_token)) return {};
    const OwnedHandle token = own(raw_token);
    DWORD size = 0;
    ::GetTokenInformation(handle_of(token), TokenUser, nullptr, 0, &size);
    if (size < sizeof(TOKEN_USER)) return {};
    std::vector<std::byte> user(size);
    if (!::GetTokenInformation(handle_of(token), TokenUser, user.data(), size, &size)) return {};
    return user;
}

PSID sid_in(std::vector<std::byte>& token_user) noexcept
{
    return reinterpret_cast<TOKEN_USER*>(token_user.data())->User.Sid;
}

// Whether process `pid` runs as this process's account.
PeerOwner owner_of_process(DWORD pid)
{
    if (pid == ::GetCurrentProcessId()) return PeerOwner::own_user;
    if (pid == 0) return PeerOwner::unknown; // no process: a closed socket, or a program wine does not know
    static std::vector<std::byte> own_user = token_user_of(::GetCurrentProcess());
    if (own_user.empty()) return PeerOwner::unknown;
    const OwnedHandle process = own(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.is_open()) return PeerOwner::unknown;
    std::vector<std::byte> peer_user = token_user_of(handle_of(process));
    if (peer_user.empty()) return PeerOwner::unknown;
    return ::EqualSid(sid_in(peer_user), sid_in(own_user)) ? PeerOwner::own_user : PeerOwner::other_user;
}

// The owning process of the table's row whose local end is the peer and remote end is us.
std::optional<DWORD> peer_pid(const sockaddr_in& local, const sockaddr_in& peer)
{
    // Room for a few thousand rows at first: each call reads the whole table, and under wine
    // a call costs tens of milliseconds or more.
    std::vector<std::byte> table(std::size_t{64} * 1024);
    DWORD size = static_cast<DWORD>(table.size());
    DWORD status = ::GetExtendedTcpTable(table.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    // Connections come and go between the calls: a few more tries at a table that keeps growing.
    for (int tries = 3; tries > 0 && status == ERROR_INSUFFICIENT_BUFFER; --tries) {
        table.resize(size + 64 * sizeof(MIB_TCPROW_OWNER_PID));
        size = static_cast<DWORD>(table.size());
        status = ::GetExtendedTcpTable(table.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    }
    if (status != NO_ERROR) return std::nullopt;
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = rows->table[i];
        // Ports sit in the low 16 bits, in network order, as in sockaddr_in.
        if (row.dwLocalAddr == peer.sin_addr.s_addr && static_cast<u_short>(row.dwLocalPort) == peer.sin_port &&
            row.dwRemoteAddr == local.sin_addr.s_addr && static_cast<u_short>(row.dwRemotePort) == local.sin_port &&
            row.dwState != MIB_TCP_STATE_LISTEN)
            return row.dwOwningPid;
    }
    return std::nullopt;
}

// Whether this runs under wine, whose ntdll alone exports wine_get_version. There the table names
// no process for a program native to the host, the user's own browser among them: no owner can
// be told, so the start's probe turns the check off rather than refuse that browser.
bool under_wine() noexcept
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace

PeerOwner peer_owner(const Socket& connection) noexcept
{
    static const bool wine = under_wine();
    if (wine) return PeerOwner::unknown;
    const auto socket = static_cast<SOCKET>(connection.native());
    sockaddr_in local{};
    sockaddr_in peer{};
    int length = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
        return PeerOwner::unknown;
    length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return PeerOwner::unknown;
    try {
        const std::optional<DWORD> pid = peer_pid(local, peer);
        return pid ? owner_of_process(*pid) : PeerOwner::unknown;
    } catch (const std::bad_alloc&) { // the table, or a token's user
        return PeerOwner::unknown;
    }
}

} // namespace ombrix::platform
