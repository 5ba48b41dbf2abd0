/*
 * Checks how the user at the other end of a loopback connection is found in the kernel's list of
 * TCP connections. Connection holds the values of one entry, List writes them out as bytes, and
 * the function under test gets those bytes with the two ends of the connection and the server's
 * uid. A default Connection is a full match, so a row changes just what its case is about.
 * Whatever is ambiguous, incomplete or not established has to come out as unknown, not as some
 * user.
 */
#include "platform/peer_owner.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using ombrix::platform::ConnectionEnds;
using ombrix::platform::owner_in_connection_list;
using ombrix::platform::PeerOwner;

constexpr std::uint32_t loopback = 0x0100007F; // 127.0.0.1 as it lies in memory on these machines
// Ports go into the records exactly as they stand in `ends`. The test converts no byte order, so
// both places have to keep the same one.
constexpr std::uint16_t peer_port = 0x3930, server_port = 0x1F90;
// The connection as the server sees it. In the record of the peer's socket the roles turn round:
// `peer_port` is the local port there and `server_port` the foreign one.
constexpr ConnectionEnds ends{
    .peer_address = loopback, .peer_port = peer_port, .own_address = loopback, .own_port = server_port};
constexpr std::uint32_t own_uid = 501;
// The generation in the opening header. A connection's default of 800 is older and counts; one
// with 901 appeared after the copy began and must not name an owner.
constexpr std::uint64_t generation = 900;
// Only an established connection may name its owner; the other two states must give unknown even
// when ports, addresses and uid all match.
constexpr std::int32_t established = 4, close_wait = 5, fin_wait_2 = 9;

// One connection as the kernel lists it.
struct Connection {
    std::uint16_t local_port = peer_port; // the peer's socket: its local end is the peer
    std::uint32_t local_address = loopback;
    std::uint16_t foreign_port = server_port;
    std::uint32_t foreign_address = loopback;
    std::uint8_t version_flags = 0x1; // IPv4
    std::uint64_t generation = 800;
    std::uint64_t socket_handle = 0xABC0;
    std::int16_t socket_state = 0x0002; // connected
    std::uint32_t uid = own_uid;
    std::int32_t tcp_state = established;
    // Shorter lengths make a record end before a field: the uid lies at offset 64 and the TCP
    // state at 36, so lengths of 64 and 36 leave them just outside.
    std::uint32_t socket_length = 104; // the kernel's record sizes
    std::uint32_t tcp_length = 208;
};

// A list built byte by byte at the kernel's offsets, apart from the code that reads it.
class List {
public:
    // The opening header is written here, so a row adds only the closing one. A list without a
    // closing header must give unknown.
    explicit List(std::uint64_t gen = generation) { header(gen); }

    List& header(std::uint64_t gen)
    {
        const std::size_t at = record(24, 0);
        // Overwrites the kind that record() has just put at the same offset, so the 0 passed above
        // does not survive.
        put<std::uint32_t>(at + 4, 1);
        put<std::uint64_t>(at + 8, gen);
        return *this;
    }
    List& record_of(std::uint32_t length, std::uint32_t kind)
    {
        record(length, kind);
        return *this;
    }
    List& connection(const Connection& c)
    {
        // A connection is six records in a fixed order, three of them left zero after length and
        // kind. `at` is an offset and not a pointer because each further record may move the
        // vector's storage.
        std::size_t at = record(104, 0x010);
        put<std::uint16_t>(at + 16, c.foreign_port);
        put<std::uint16_t>(at + 18, c.local_port);
        put<std::uint64_t>(at + 28, c.generation);
        put<std::uint8_t>(at + 44, c.version_flags);
        // The address fields start 16 bytes apart and the IPv4 address fills the last 4 bytes of
        // each, hence the 12: offsets 60 and 76.
        put<std::uint32_t>(at + 48 + 12, c.foreign_address);
        put<std::uint32_t>(at + 64 + 12, c.local_address);
        at = record(c.socket_length, 0x001);
        put<std::uint64_t>(at + 8, c.socket_handle);
        // Each field is written only if the record has room for it: the state ends at 26 + 2 = 28,
        // the uid at 64 + 4 = 68. With a length of 64 the uid would land past the end of the
        // vector.
        if (c.socket_length >= 28) put<std::int16_t>(at + 26, c.socket_state);
        if (c.socket_length >= 68) put<std::uint32_t>(at + 64, c.uid);
        record(32, 0x002);
        record(32, 0x004);
        record(136, 0x008);
        at = record(c.tcp_length, 0x020);
        // With a length of 36 this lands in the padding, bytes 36 to 39 of 40. The state is there
        // to be found, so that row shows that the reader goes by the stated length.
        put<std::int32_t>(at + 36, c.tcp_state);
        return *this;
    }
    List& cut(std::size_t bytes)
    {
        // `bytes` must not exceed the list's size, or the unsigned subtraction wraps. Cutting 4088
        // from a record of 4096 leaves its length and kind, so the length points far beyond the
        // 24-byte header added next.
        bytes_.resize(bytes_.size() - bytes);
        return *this;
    }
    // Refers into the builder, which in the rows is a temporary. The bytes are copied into
    // `Case::list` before it is gone; keeping the reference instead would leave it dangling.
    const std::vector<std::byte>& bytes() const { return bytes_; }

private:
    // Appends a zeroed record padded to 8 bytes; returns where it starts.
    std::size_t record(std::uint32_t length, std::uint32_t kind)
    {
        const std::size_t at = bytes_.size();
        // Room is rounded up to a multiple of 8 while the stored length stays as given: 44 takes
        // 48 bytes, 37 takes 40. A length of 4 still gets the 8 bytes that length and kind need; a
        // length of 0 would get none.
        bytes_.resize(at + ((length + 7) & ~std::size_t{7}));
        put<std::uint32_t>(at, length);
        put<std::uint32_t>(at + 4, kind);
        return at;
    }
    template <class T>
    void put(std::size_t at, T value)
    {
        std::memcpy(bytes_.data() + at, &value, sizeof value);
    }
    std::vector<std::byte> bytes_;
};

Connection with(const std::function<void(Connection&)>& change)
{
    Connection c;
    change(c);
    return c;
}

// The server's own accepted socket: the same four-tuple seen from our side.
Connection server_side()
{
    return with([](Connection& c) {
        c.local_port = server_port;
        c.foreign_port = peer_port;
    });
}

TEST(OwnerInConnectionList, NamesOnlyTheOneEstablishedSocketOfThePeer)
{
    struct Case {
        std::string name;
        std::vector<std::byte> list;
        PeerOwner expected;
    };
    // Two records that both match give unknown although they name the same user: the reader must
    // not settle for the first.
    const std::vector<Case> cases = {
        {"own user", List().connection({}).header(generation).bytes(), PeerOwner::own_user},
        {"root", List().connection(with([](Connection& c) { c.uid = 0; })).header(generation).bytes(), PeerOwner::root},
        {"another user", List().connection(with([](Connection& c) { c.uid = 502; })).header(generation).bytes(),
         PeerOwner::other_user},
        {"after the server's own socket and another connection",
         List()
             .connection(with([](Connection& c) {
                 // This entry differs from the peer's in its port and belongs to root, so a reader
                 // that took the first entry would answer root. The third entry is the match.
                 c.local_port = 0x1111;
                 c.uid = 0;
             }))
             .connection(server_side())
             .connection(with([](Connection& c) { c.uid = 502; }))
             .header(generation)
             .bytes(),
         PeerOwner::other_user},
        {"no connection", List().header(generation).bytes(), PeerOwner::unknown},
        {"the server's own socket alone", List().connection(server_side()).header(generation).bytes(),
         PeerOwner::unknown},
        {"another peer port",
         List().connection(with([](Connection& c) { c.local_port = 0x1111; })).header(generation).bytes(),
         PeerOwner::unknown},
        {"another server port",
         List().connection(with([](Connection& c) { c.foreign_port = 0x1111; })).header(generation).bytes(),
         PeerOwner::unknown},
        {"another peer address",
         List().connection(with([](Connection& c) { c.local_address = 0x0200007F; })).header(generation).bytes(),
         PeerOwner::unknown},
        {"not IPv4", List().connection(with([](Connection& c) { c.version_flags = 0x2; })).header(generation).bytes(),
         PeerOwner::unknown},
        {"closing", List().connection(with([](Connection& c) { c.tcp_state = close_wait; })).header(generation).bytes(),
         PeerOwner::unknown},
        {"half closed",
         List().connection(with([](Connection& c) { c.tcp_state = fin_wait_2; })).header(generation).bytes(),
         PeerOwner::unknown},
        // A connection without a socket leaves its uid zero: it must not read as root.
        {"no socket",
         List()
             .connection(with([](Connection& c) {
                 c.socket_handle = 0;
                 c.uid = 0;
             }))
             .header(generation)
             .bytes(),
         PeerOwner::unknown},
        {"socket no process holds",
         List().connection(with([](Connection& c) { c.socket_state = 0x0003; })).header(generation).bytes(),
         PeerOwner::unknown},
        {"two matches", List().connection({}).connection({}).header(generation).bytes(), PeerOwner::unknown},
        {"made while copying",
         List().connection(with([](Connection& c) { c.generation = generation + 1; })).header(generation).bytes(),
         PeerOwner::unknown},
        // A socket made anywhere while the kernel copied moves the closing header's generation on;
        // the copy is still a snapshot.
        {"table changed while copying", List().connection({}).header(generation + 1).bytes(), PeerOwner::own_user},
        {"no closing header", List().connection({}).bytes(), PeerOwner::unknown},
        {"cut in its last record", List().connection({}).cut(100).bytes(), PeerOwner::unknown},
        {"cut in the closing header", List().connection({}).header(generation).cut(8).bytes(), PeerOwner::unknown},
        {"socket record too short for its uid",
         List().connection(with([](Connection& c) { c.socket_length = 64; })).header(generation).bytes(),
         PeerOwner::unknown},
        {"TCP record too short for its state",
         List().connection(with([](Connection& c) { c.tcp_length = 36; })).header(generation).bytes(),
         PeerOwner::unknown},
        {"a record that cannot be walked", List().connection({}).record_of(4, 0x010).header(generation).bytes(),
         PeerOwner::unknown},
        {"record longer than the list",
         List().connection({}).record_of(4096, 0x002).cut(4088).header(generation).bytes(), PeerOwner::unknown},
        {"empty", {}, PeerOwner::unknown},
        // Unknown kinds are stepped over by their length, padded to 8 bytes.
        {"unknown kinds between",
         List().record_of(44, 0x400).connection({}).record_of(37, 0x800).header(generation).bytes(),
         PeerOwner::own_user},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(owner_in_connection_list(c.list, ends, own_uid), c.expected);
    }
}

// Root's server started by sudo: the user who ran sudo is served, another user is not.
TEST(OwnerInConnectionList, ServesTheSudoUserOfARootServer)
{
    constexpr std::uint32_t sudo_user = 501;
    const auto of = [](std::uint32_t uid) {
        // The lambda returns by value, so the bytes are copied out before the temporary List ends.
        return List().connection(with([uid](Connection& c) { c.uid = uid; })).header(generation).bytes();
    };
    // The third argument, 0, says that the server runs as root; the fourth names the sudo user.
    EXPECT_EQ(owner_in_connection_list(of(sudo_user), ends, 0, sudo_user), PeerOwner::own_user);
    EXPECT_EQ(owner_in_connection_list(of(502), ends, 0, sudo_user), PeerOwner::other_user);
    // Uid 0 is the server's own here, so the answer is own_user and not root.
    EXPECT_EQ(owner_in_connection_list(of(0), ends, 0, sudo_user), PeerOwner::own_user);
    // Without the fourth argument the same uid 501 is just another user to a root server.
    EXPECT_EQ(owner_in_connection_list(of(sudo_user), ends, 0), PeerOwner::other_user);
}

} // namespace
