#include "platform/peer_owner.hpp"

#include <cstddef>
#include <new>
#include <vector>

#include "platform/win32/windows.hpp"

#include <iphlpapi.h>

// The system's table of TCP connections names the process that bound each socket, and when; the
// peer's process is the user's when its token's user is this process's, and when it was created
// no later than the socket was bound (a pid is reused once its process has ended, and a socket
// may outlive the process that bound it in a child that inherited it). Every pid goes the same
// way, this process's own included, so that the start's probe tries the path every browser
// takes. Another account's process cannot be opened at all without the debug privilege:
// unknown, and so refused.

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

PSID sid_in(const std::vector<std::byte>& token_user) noexcept
{
    return reinterpret_cast<const TOKEN_USER*>(token_user.data())->User.Sid;
}

bool same_account(const std::vector<std::byte>& a, const std::vector<std::byte>& b) noexcept
{
    return !a.empty() && !b.empty() && ::EqualSid(sid_in(a), sid_in(b));
}

// Whether this runs under wine, whose ntdll alone exports wine_get_version. There the table names
// no process for a program native to the host, the user's own browser among them: no owner can
// be told, so the start's probe turns the check off rather than refuse that browser.
bool under_wine() noexcept
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The accounts whose programs are the user's: this process's, and the one that owns the session's
// shell when that is another (a server started with "Run as administrator" and an
// administrator's credentials runs as that administrator, the browser as the session's user).
struct Accounts {
    std::vector<std::byte> own;
    std::vector<std::byte> session; // empty when the same as own, or when it cannot be told
    bool session_untold = false;    // a shell exists but its account could not be read
};

Accounts find_accounts()
{
    Accounts accounts;
    accounts.own = token_user_of(::GetCurrentProcess());
    const HWND shell = ::GetShellWindow(); // none without a desktop: a service, a remote shell
    DWORD shell_pid = 0;
    if (shell == nullptr || ::GetWindowThreadProcessId(shell, &shell_pid) == 0 || shell_pid == 0) return accounts;
    const OwnedHandle process = own(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shell_pid));
    std::vector<std::byte> shell_user =
        process.is_open() ? token_user_of(handle_of(process)) : std::vector<std::byte>{};
    if (shell_user.empty()) accounts.session_untold = true;
    else if (!same_account(shell_user, accounts.own)) accounts.session = std::move(shell_user);
    return accounts;
}

const Accounts& accounts()
{
    static const Accounts found = find_accounts();
    return found;
}

std::int64_t creation_time_of(HANDLE process) noexcept
{
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    if (!::GetProcessTimes(process, &created, &ended, &kernel, &user)) return 0;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(created.dwHighDateTime) << 32) |
                                     created.dwLowDateTime);
}

// The owner of the process of `row`, if it is the one that bound the row's socket.
PeerOwner owner_of_row(const TcpRow& row)
{
    if (row.pid == 0) return PeerOwner::unknown; // no process: a closed socket, or a program wine does not know
    const Accounts& user = accounts();
    if (user.own.empty()) return PeerOwner::unknown;
    const OwnedHandle process = own(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, row.pid));
    if (!process.is_open()) return PeerOwner::unknown;
    if (!process_made_row(creation_time_of(handle_of(process)), row)) return PeerOwner::unknown;
    const std::vector<std::byte> peer_user = token_user_of(handle_of(process));
    if (peer_user.empty()) return PeerOwner::unknown;
    return same_account(peer_user, user.own) || same_account(peer_user, user.session) ? PeerOwner::own_user
                                                                                      : PeerOwner::other_user;
}

// One of the system's tables, whole; nothing when it cannot be read.
std::optional<std::vector<std::byte>> read_table(ULONG family, TCP_TABLE_CLASS table_class, std::size_t row_size)
{
    // Room for a few thousand rows at first: each call reads the whole table.
    std::vector<std::byte> table(std::size_t{64} * 1024);
    DWORD size = static_cast<DWORD>(table.size());
    DWORD status = ::GetExtendedTcpTable(table.data(), &size, FALSE, family, table_class, 0);
    // Connections come and go between the calls: a few more tries at a table that keeps growing.
    for (int tries = 3; tries > 0 && status == ERROR_INSUFFICIENT_BUFFER; --tries) {
        table.resize(size + 64 * row_size);
        size = static_cast<DWORD>(table.size());
        status = ::GetExtendedTcpTable(table.data(), &size, FALSE, family, table_class, 0);
    }
    if (status != NO_ERROR) return std::nullopt;
    return table;
}

std::int64_t timestamp(const LARGE_INTEGER& time) noexcept { return static_cast<std::int64_t>(time.QuadPart); }

std::vector<TcpRow> rows_of_ipv4(const std::vector<std::byte>& table)
{
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_MODULE*>(table.data());
    std::vector<TcpRow> read;
    read.reserve(rows->dwNumEntries);
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_MODULE& row = rows->table[i];
        // Ports sit in the low 16 bits, in network order, as in sockaddr_in.
        read.push_back(TcpRow{.state = row.dwState,
                              .local_address = row.dwLocalAddr,
                              .local_port = static_cast<std::uint16_t>(row.dwLocalPort),
                              .remote_address = row.dwRemoteAddr,
                              .remote_port = static_cast<std::uint16_t>(row.dwRemotePort),
                              .pid = row.dwOwningPid,
                              .created = timestamp(row.liCreateTimestamp)});
    }
    return read;
}

// The IPv6 table's rows of dual-mode sockets connected to an IPv4 address, if the system lists
// them there rather than with the IPv4 ones.
std::vector<TcpRow> rows_of_v4_mapped(const std::vector<std::byte>& table)
{
    const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_MODULE*>(table.data());
    std::vector<TcpRow> read;
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_TCP6ROW_OWNER_MODULE& row = rows->table[i];
        const auto local = v4_mapped_address(std::span<const std::uint8_t, 16>(row.ucLocalAddr));
        const auto remote = v4_mapped_address(std::span<const std::uint8_t, 16>(row.ucRemoteAddr));
        if (!local || !remote) continue;
        read.push_back(TcpRow{.state = row.dwState,
                              .local_address = *local,
                              .local_port = static_cast<std::uint16_t>(row.dwLocalPort),
                              .remote_address = *remote,
                              .remote_port = static_cast<std::uint16_t>(row.dwRemotePort),
                              .pid = row.dwOwningPid,
                              .created = timestamp(row.liCreateTimestamp)});
    }
    return read;
}

bool address_of(SOCKET socket, bool peer, sockaddr_in& address) noexcept
{
    int length = sizeof address;
    const int got = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                         : ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return got == 0 && address.sin_family == AF_INET;
}

OwnerLookup look_up(const Socket& connection)
{
    const auto socket = static_cast<SOCKET>(connection.native());
    sockaddr_in local{};
    sockaddr_in peer{};
    if (!address_of(socket, false, local) || !address_of(socket, true, peer)) return {};
    const ConnectionEnds ends{.peer_address = peer.sin_addr.s_addr,
                              .peer_port = peer.sin_port,
                              .own_address = local.sin_addr.s_addr,
                              .own_port = local.sin_port};
    const auto ipv4 = read_table(AF_INET, TCP_TABLE_OWNER_MODULE_CONNECTIONS, sizeof(MIB_TCPROW_OWNER_MODULE));
    if (!ipv4) return {};
    std::optional<TcpRow> row = peer_row(rows_of_ipv4(*ipv4), ends);
    if (!row) {
        const auto ipv6 = read_table(AF_INET6, TCP_TABLE_OWNER_MODULE_CONNECTIONS, sizeof(MIB_TCP6ROW_OWNER_MODULE));
        if (ipv6) row = peer_row(rows_of_v4_mapped(*ipv6), ends);
    }
    if (!row) return {.owner = PeerOwner::unknown, .answered = true};
    return {.owner = owner_of_row(*row), .answered = true};
}

OwnerLookup look_up_listener(const Socket& listener)
{
    sockaddr_in local{};
    if (!address_of(static_cast<SOCKET>(listener.native()), false, local)) return {};
    const auto table = read_table(AF_INET, TCP_TABLE_OWNER_MODULE_LISTENER, sizeof(MIB_TCPROW_OWNER_MODULE));
    if (!table) return {};
    const std::optional<TcpRow> row = listener_row(rows_of_ipv4(*table), local.sin_addr.s_addr, local.sin_port);
    if (!row || row->pid != ::GetCurrentProcessId()) return {.owner = PeerOwner::unknown, .answered = true};
    return {.owner = owner_of_row(*row) == PeerOwner::own_user ? PeerOwner::own_user : PeerOwner::unknown,
            .answered = true};
}

} // namespace

OwnerLookup look_up_peer_owner(const Socket& connection) noexcept
{
    static const bool wine = under_wine();
    if (wine) return {.owner = PeerOwner::unknown, .answered = true};
    try {
        return look_up(connection);
    } catch (const std::bad_alloc&) { // a table, or a token's user
        return {};
    }
}

PeerOwner peer_owner(const Socket& connection) noexcept { return look_up_peer_owner(connection).owner; }

OwnerLookup look_up_listener_owner(const Socket& listener) noexcept
{
    static const bool wine = under_wine();
    if (wine) return {.owner = PeerOwner::unknown, .answered = true};
    try {
        return look_up_listener(listener);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::optional<std::string_view> untold_session_line() noexcept
{
    if (under_wine()) return std::nullopt;
    try {
        if (!accounts().session_untold) return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return session_untold_line;
}

} // namespace ombrix::platform
