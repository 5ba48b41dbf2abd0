/*
 * Checks the pure lookups over TCP table rows that tie a loopback connection to the process at its
 * other end. The tables are built by hand, so no real sockets or processes are needed. peer_row
 * picks the peer's socket, listener_row picks a listening one, process_made_row compares creation
 * times to tell whether a pid can still be believed, and v4_mapped_address brings an IPv6 address
 * into the form the rows use.
 */
#include "platform/peer_owner.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using ombrix::platform::ConnectionEnds;
using ombrix::platform::listener_row;
using ombrix::platform::peer_row;
using ombrix::platform::process_made_row;
using ombrix::platform::TcpRow;
using ombrix::platform::v4_mapped_address;

constexpr std::uint32_t loopback = 0x0100007F; // 127.0.0.1 as it lies in memory on these machines
constexpr std::uint16_t peer_port = 0x3930, server_port = 0x1F90;
// Seen from the server: `own` is its end, `peer` the other. The row sought belongs to the peer's
// socket, so there the peer's address and port are the local ones.
constexpr ConnectionEnds ends{
    .peer_address = loopback, .peer_port = peer_port, .own_address = loopback, .own_port = server_port};
constexpr std::uint32_t listen = 2, established = 5, fin_wait2 = 7, time_wait = 11;
constexpr std::int64_t bound_at = 133'000'000'000'000'000; // a FILETIME of 2022

TcpRow peer(std::uint32_t state, std::uint32_t pid, std::int64_t created = bound_at)
{
    return TcpRow{.state = state,
                  .local_address = loopback,
                  .local_port = peer_port,
                  .remote_address = loopback,
                  .remote_port = server_port,
                  .pid = pid,
                  .created = created};
}

// The same connection as the server's socket lists it. With both ends on one machine the table can
// hold both rows, and they differ in the order of the ports, as both addresses are loopback. Its
// pid differs from the peer's 42, so choosing the wrong row is noticed.
TcpRow server_side()
{
    TcpRow row = peer(established, 4);
    row.local_port = server_port;
    row.remote_port = peer_port;
    return row;
}

// The peer's socket is the established row of the four-tuple; an older one of the same four-tuple
// in TIME_WAIT (pid 0) must not hide it, and doubt names no row.
TEST(PeerRow, ChoosesTheEstablishedRowOfTheFourTuple)
{
    struct Case {
        std::string name;
        std::vector<TcpRow> rows;
        std::optional<std::uint32_t> pid; // of the row chosen
    };
    // This row and the next each differ from the wanted one in a single field. If the port or the
    // address were left out of the comparison, one of them would match alone and its pid would
    // come back.
    TcpRow other_port = peer(established, 66);
    other_port.local_port = 0x1111;
    TcpRow other_address = peer(established, 67);
    other_address.local_address = 0x0200007F;
    // A single established row wins over closing ones wherever it stands in the table. Without
    // one, a lone closing row is still taken, but two are ambiguous, as are two established rows.
    // A listening row does not count.
    const std::vector<Case> cases = {
        {"established", {peer(established, 42)}, 42},
        {"after the server's own row", {server_side(), peer(established, 42)}, 42},
        {"time-wait before it", {peer(time_wait, 0), peer(established, 42)}, 42},
        {"time-wait after it", {peer(established, 42), peer(time_wait, 0)}, 42},
        {"half closed, alone", {peer(fin_wait2, 42)}, 42},
        {"time-wait alone", {peer(time_wait, 0)}, 0},
        {"two established", {peer(established, 42), peer(established, 43)}, std::nullopt},
        {"two closing, none established", {peer(fin_wait2, 42), peer(time_wait, 0)}, std::nullopt},
        {"a listener of the port", {peer(listen, 42)}, std::nullopt},
        {"the server's own row alone", {server_side()}, std::nullopt},
        {"another port and address", {other_port, other_address}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TcpRow> row = peer_row(c.rows, ends);
        // A row with pid 0 is a result and differs from no row at all, so presence is compared
        // before the pid.
        ASSERT_EQ(row.has_value(), c.pid.has_value());
        if (row) {
            EXPECT_EQ(row->pid, *c.pid);
        }
    }
}

TEST(PeerRow, FindsTheOneListenerOfAnAddressAndPort)
{
    TcpRow listener = peer(listen, 42);
    // A listener on address 0 accepts connections to loopback too, yet it is not taken for one
    // bound to loopback itself: the address must match exactly.
    TcpRow any_address = listener;
    any_address.local_address = 0;
    EXPECT_EQ(listener_row(std::vector{peer(established, 7), listener}, loopback, peer_port)->pid, 42U);
    EXPECT_FALSE(listener_row(std::vector{peer(established, 7)}, loopback, peer_port));
    EXPECT_FALSE(listener_row(std::vector{any_address}, loopback, peer_port));
    EXPECT_FALSE(listener_row(std::vector{listener}, loopback, server_port));
    EXPECT_FALSE(listener_row(std::vector{listener, listener}, loopback, peer_port));
}

// A dead process's number, reused by a later process, vouches for nothing.
TEST(ProcessMadeRow, OnlyAProcessOlderThanTheSocket)
{
    struct Case {
        std::string name;
        std::int64_t process_created;
        std::int64_t row_created;
        bool expected;
    };
    // Times count in ticks of 100 nanoseconds, so 10'000'000 is one second and 864'000'000'000 one
    // day. Equal times pass, while one tick later is refused. The process times 0 and -1 are less
    // than `bound_at`, so comparing alone would accept them; they need a check of their own.
    const std::vector<Case> cases = {
        {"created before the bind", bound_at - 10'000'000, bound_at, true},
        {"created in the same tick", bound_at, bound_at, true},
        {"created after: the pid was reused", bound_at + 1, bound_at, false},
        {"a day after", bound_at + 864'000'000'000, bound_at, false},
        {"no time in the row", bound_at - 1, 0, false},
        {"no time for the process", 0, bound_at, false},
        {"negative time", -1, bound_at, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(process_made_row(c.process_created, peer(established, 42, c.row_created)), c.expected);
    }
}

TEST(V4MappedAddress, ReadsOnlyTheMappedForm)
{
    using Address = std::array<std::uint8_t, 16>;
    // The mapped form is ten zero bytes, then FF FF, then the IPv4 address. `compatible` lacks the
    // FF FF, and `other` has it behind a prefix that is not zero, so both parts have to be
    // checked.
    const Address mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
    const Address compatible{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 1};
    const Address loopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const Address other{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
    // The last four bytes keep their order in memory, so the result compares directly with the
    // addresses in a TcpRow.
    EXPECT_EQ(v4_mapped_address(mapped), loopback);
    EXPECT_FALSE(v4_mapped_address(compatible));
    EXPECT_FALSE(v4_mapped_address(loopback6));
    EXPECT_FALSE(v4_mapped_address(other));
}

} // namespace
