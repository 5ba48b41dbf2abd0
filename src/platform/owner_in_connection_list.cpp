#include "platform/peer_owner.hpp"

#include <cstddef>
#include <cstring>

// The list is the kernel's own export of its TCP connections: a header, then per connection a run
// of records (its protocol block, its socket, two buffers, statistics, its TCP block), each
// starting with its length and kind and padded to 8 bytes, then the header again. The records are
// mirrored below as far as the fields read, packed to 4 bytes as the kernel packs them; the
// offsets are the kernel's and must not move.

namespace ombrix::platform {
namespace {

#pragma pack(push, 4)

struct ListHeader {
    std::uint32_t length;
    std::uint32_t count;
    std::uint64_t generation; // of the connection table, at the time of writing
    std::uint64_t socket_generation;
};

struct RecordHead {
    std::uint32_t length;
    std::uint32_t kind;
};

struct ProtocolBlock {
    std::uint32_t length;
    std::uint32_t kind;
    std::uint64_t handle;
    std::uint16_t foreign_port;
    std::uint16_t local_port;
    std::uint64_t tcp_block;
    std::uint64_t generation; // of this connection: later than the list's, it was made while copying
    std::int32_t flags;
    std::uint32_t flow;
    std::uint8_t version_flags;
    std::uint8_t ttl;
    std::uint8_t protocol;
    std::uint32_t foreign_address[4]; // IPv6, or IPv4 in the last word
    std::uint32_t local_address[4];
};

struct SocketRecord {
    std::uint32_t length;
    std::uint32_t kind;
    std::uint64_t handle; // zero when the connection has no socket any more
    std::int16_t type;
    std::uint32_t options;
    std::int16_t linger;
    std::int16_t state;
    std::uint64_t protocol_block;
    std::int32_t protocol;
    std::int32_t family;
    std::int16_t queue_length;
    std::int16_t incomplete_queue_length;
    std::int16_t queue_limit;
    std::int16_t timeout;
    std::uint16_t error;
    std::int32_t process_group;
    std::uint32_t out_of_band_mark;
    std::uint32_t uid; // the account that made the socket
};

struct TcpRecord {
    std::uint32_t length;
    std::uint32_t kind;
    std::uint64_t segment_queue;
    std::int32_t duplicate_acks;
    std::int32_t timers[4];
    std::int32_t state;
};

#pragma pack(pop)

static_assert(sizeof(ListHeader) == 24);
static_assert(offsetof(ProtocolBlock, foreign_port) == 16 && offsetof(ProtocolBlock, local_port) == 18);
static_assert(offsetof(ProtocolBlock, generation) == 28 && offsetof(ProtocolBlock, version_flags) == 44);
static_assert(offsetof(ProtocolBlock, foreign_address) == 48 && offsetof(ProtocolBlock, local_address) == 64);
static_assert(sizeof(ProtocolBlock) == 80);
static_assert(offsetof(SocketRecord, handle) == 8 && offsetof(SocketRecord, state) == 26);
static_assert(offsetof(SocketRecord, uid) == 64 && sizeof(SocketRecord) == 68);
static_assert(offsetof(TcpRecord, state) == 36 && sizeof(TcpRecord) == 40);

// The kinds of record, and the few values read from them.
constexpr std::uint32_t kind_socket = 0x001;
constexpr std::uint32_t kind_protocol_block = 0x010;
constexpr std::uint32_t kind_tcp = 0x020;
constexpr std::uint8_t version_ipv4 = 0x1;
constexpr std::int16_t socket_without_descriptor = 0x0001; // no process holds it any more
constexpr std::int32_t tcp_established = 4;

constexpr std::size_t padded(std::uint32_t length) noexcept { return (std::size_t{length} + 7) & ~std::size_t{7}; }

// Reads a record of type T at `at`, if its own length and the list both hold all of it.
template <class T>
std::optional<T> read_at(std::span<const std::byte> list, std::size_t at, std::uint32_t length) noexcept
{
    if (length < sizeof(T) || list.size() - at < sizeof(T)) return std::nullopt;
    T record;
    std::memcpy(&record, list.data() + at, sizeof record);
    return record;
}

// One connection's records, as far as they have come.
struct Connection {
    std::optional<ProtocolBlock> block;
    std::optional<SocketRecord> socket;
    std::optional<TcpRecord> tcp;
};

// What the walk found of the peer's socket so far.
struct Found {
    int matches = 0;
    std::optional<std::uint32_t> uid; // of the last match, when its socket is a program's
    bool doubtful = false;
};

void weigh(const Connection& c, const ConnectionEnds& ends, std::uint64_t list_generation, Found& found) noexcept
{
    if (!c.block) return;
    const ProtocolBlock& b = *c.block;
    if ((b.version_flags & version_ipv4) == 0 || b.local_address[3] != ends.peer_address ||
        b.local_port != ends.peer_port || b.foreign_address[3] != ends.own_address || b.foreign_port != ends.own_port)
        return;
    if (b.generation > list_generation) return; // made while the list was copied: not ours
    if (!c.socket || !c.tcp) {
        found.doubtful = true;
        return;
    }
    if (c.tcp->state != tcp_established) return;
    ++found.matches;
    const bool held = c.socket->handle != 0 && (c.socket->state & socket_without_descriptor) == 0;
    found.uid = held ? std::optional<std::uint32_t>(c.socket->uid) : std::nullopt;
}

} // namespace

PeerOwner owner_in_connection_list(std::span<const std::byte> list, const ConnectionEnds& ends, std::uint32_t own_uid,
                                   std::optional<std::uint32_t> session_uid) noexcept
{
    const std::optional<ListHeader> header = read_at<ListHeader>(list, 0, sizeof(ListHeader));
    if (!header || header->length != sizeof(ListHeader)) return PeerOwner::unknown;

    Found found;
    Connection connection;
    bool closed = false; // the closing header was read
    std::size_t at = sizeof(ListHeader);
    // Each pass moves on by at least 8 bytes of a list of bounded size.
    while (list.size() - at >= sizeof(RecordHead)) {
        RecordHead head{};
        std::memcpy(&head, list.data() + at, sizeof head);
        if (head.length <= sizeof(ListHeader)) { // no record is this short but the closing header
            // The kernel copies the list under the table's lock, so it is a snapshot whatever the
            // closing header says: a socket made anywhere while it copied bumps the generation
            // without that lock. Only entries later than the opening generation are not ours.
            if (!read_at<ListHeader>(list, at, head.length)) return PeerOwner::unknown;
            closed = true;
            break;
        }
        if (padded(head.length) > list.size() - at) return PeerOwner::unknown;
        switch (head.kind) {
        case kind_protocol_block:
            weigh(connection, ends, header->generation, found);
            connection = Connection{
                .block = read_at<ProtocolBlock>(list, at, head.length), .socket = std::nullopt, .tcp = std::nullopt};
            if (!connection.block) return PeerOwner::unknown;
            break;
        case kind_socket:
            connection.socket = read_at<SocketRecord>(list, at, head.length);
            if (!connection.socket) return PeerOwner::unknown;
            break;
        case kind_tcp:
            connection.tcp = read_at<TcpRecord>(list, at, head.length);
            if (!connection.tcp) return PeerOwner::unknown;
            break;
        default: // buffers, statistics, and whatever a later kernel adds
            break;
        }
        at += padded(head.length);
    }
    if (!closed) return PeerOwner::unknown;
    weigh(connection, ends, header->generation, found);

    if (found.doubtful || found.matches != 1 || !found.uid) return PeerOwner::unknown;
    return owner_of_uid(*found.uid, own_uid, session_uid);
}

} // namespace ombrix::platform
