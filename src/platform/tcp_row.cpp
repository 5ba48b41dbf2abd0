/*
 * Picks rows out of a TCP table to tell which one belongs to the other end of a connection or to a
 * listener, and checks whether a process is old enough to have made a row. The lookups give an
 * answer only when it is unambiguous. Addresses and ports are compared as they stand, so both
 * sides must use the same byte order.
 */
#include "platform/peer_owner.hpp"

#include <algorithm>
#include <cstring>

namespace ombrix::platform {
namespace {

constexpr std::uint32_t state_listen = 2;      // MIB_TCP_STATE_LISTEN
constexpr std::uint32_t state_established = 5; // MIB_TCP_STATE_ESTAB

bool is_peer_of(const TcpRow& row, const ConnectionEnds& ends) noexcept
{
    // The peer's row is written from its own side, so its local end is our remote one.
    return row.local_address == ends.peer_address && row.local_port == ends.peer_port &&
           row.remote_address == ends.own_address && row.remote_port == ends.own_port;
}

} // namespace

std::optional<TcpRow> peer_row(std::span<const TcpRow> rows, const ConnectionEnds& ends) noexcept
{
    std::optional<TcpRow> established;
    std::optional<TcpRow> other;
    int established_count = 0;
    int other_count = 0;
    for (const TcpRow& row : rows) {
        if (!is_peer_of(row, ends) || row.state == state_listen) continue;
        if (row.state == state_established) {
            established = row;
            ++established_count;
        } else {
            other = row;
            ++other_count;
        }
    }
    // One established row wins over any number in other states; two established rows give nothing,
    // and so do two others with none established.
    if (established_count == 1) return established;
    if (established_count == 0 && other_count == 1) return other;
    return std::nullopt;
}

std::optional<TcpRow> listener_row(std::span<const TcpRow> rows, std::uint32_t address, std::uint16_t port) noexcept
{
    std::optional<TcpRow> found;
    for (const TcpRow& row : rows) {
        if (row.state != state_listen || row.local_address != address || row.local_port != port) continue;
        if (found) return std::nullopt;
        found = row;
    }
    return found;
}

bool process_made_row(std::int64_t process_created, const TcpRow& row) noexcept
{
    // A creation time of zero or less on either side proves nothing and gives false; equal times
    // pass.
    return process_created > 0 && row.created > 0 && process_created <= row.created;
}

std::optional<std::uint32_t> v4_mapped_address(std::span<const std::uint8_t, 16> address) noexcept
{
    constexpr std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (!std::equal(address.begin(), address.begin() + 12, std::begin(prefix))) return std::nullopt;
    std::uint32_t v4 = 0;
    std::memcpy(&v4, address.data() + 12, sizeof v4); // stays in network order
    return v4;
}

} // namespace ombrix::platform
