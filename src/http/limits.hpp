#pragma once
// Every cap and bound on what peers can make the server hold, each with the reason for its size.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace ombrix::http {

// Connections held at once, each with a thread of its own: a browser opens about six connections
// per site, so a few hundred is plenty, and any local program could otherwise use up the user's
// processes by opening idle ones.
inline constexpr std::size_t connection_bound = 512;

// Other users' programs, told at the accept, are held apart from the bound above, in this many
// places of their own: all they get is a 403, and however many they open, they take no place of
// the user's. A newcomer of theirs at this bound is closed at once while the oldest idle one is
// cut for the next.
inline constexpr std::size_t other_users_connection_bound = 16;

// At the bound, with no connection waiting for its head or draining, a newcomer may cut the body
// that has gone longest without sending a byte, once that is longer than this: a client that
// reads nothing for half a minute has stopped, while one that reads however slowly never waits
// that long for room.
inline constexpr std::chrono::milliseconds stalled_body_time{30'000};

// A connection waiting for its head may be cut for a newcomer at the bound only once it was
// admitted this long ago. A browser sends its request the moment its connect completes, within
// a millisecond on loopback and far within this on a loaded machine, so near the bound a
// request on its way is never cut. Idle peers, cut in turn once their grace is over, hold a
// fresh request back by about this for each bound's worth of them ahead of it in the backlog:
// about a second behind 2,000, and 2 s behind a full backlog of 4,096.
inline constexpr std::chrono::milliseconds idle_head_grace{250};

// The request.

// Each receive asks for this much; the buffer is taken once, with the connection.
inline constexpr std::size_t receive_buffer_bytes = 8192;

// The request line plus all header lines of one request: far beyond any browser's head.
inline constexpr std::size_t request_head_cap = std::size_t{1024} * 1024;

// What a request head may make its connection hold, whatever its peer sends: the request line
// (the target lives in it) and each header line the server uses are kept up to these caps, and
// a used line past its cap leaves the request unanswered. Every other line streams by unheld,
// however long: a browser may send cookies of any size that other local programs set.
inline constexpr std::size_t request_line_cap = 16 << 10;
inline constexpr std::size_t header_line_cap = 16 << 10;

// The worker.

// Each connection's thread: room for any call a worker makes; only the pages it touches take memory.
inline constexpr std::size_t worker_stack_bytes = std::size_t{2} << 20;

// The body's copy (copy_body.hpp).

// The copy buffer every body starts with, and the most one read asks for while the client has
// not shown that it keeps up: a client that stops reading pins no more than this.
inline constexpr std::size_t copy_buffer_bytes = std::size_t{64} << 10;

// The buffer a body moves to once the client keeps up: four times fewer reads, sends and client
// wake-ups per byte than even 1 MiB, which decides the speed of a large file.
inline constexpr std::size_t large_copy_buffer_bytes = std::size_t{4} << 20;

// What must have gone out without a long wait for room before a body takes the large buffer:
// more than the socket buffers take in for a client that reads nothing.
inline constexpr std::uint64_t grow_after_bytes = std::uint64_t{8} << 20;

// A wait for room no longer than this still counts as keeping up: a reading client is now and
// then put aside for a few milliseconds on a busy machine; one that reads nothing never makes room.
inline constexpr std::chrono::milliseconds keep_up_time{10};

// With the large buffer, a wait for room this long is a stall, and the buffer goes back: long
// enough for a reading client that was briefly descheduled.
inline constexpr std::chrono::milliseconds stall_time{50};

// What all bodies together may hold in large buffers: sixteen fast clients at once.
inline constexpr std::size_t large_buffer_budget_bytes = 16 * large_copy_buffer_bytes;

// The most a connection leaves unsent in the kernel beyond what is in flight, whatever its body
// sent before: a client that stops reading pins a third less there than the send buffer holds.
inline constexpr std::size_t unsent_cap_bytes = std::size_t{1} << 20;

// The end of a connection (connection_end.hpp, closer.hpp).

// The end of an answered connection: how long, and how many bytes, of what the peer still sends
// are read and dropped before the close (end_connection). A browser closes its side as soon as
// it has the answer, well within both; a peer that keeps sending is cut off at whichever comes
// first.
// A second covers a request body still on its way over loopback on a busy machine; a mebibyte,
// as much as a request head may hold, covers any body a page sends to a server that takes none.
inline constexpr std::chrono::milliseconds drain_time{1000};
inline constexpr std::size_t drain_bytes = std::size_t{1} << 20;

// How often the closer looks at the sockets it holds: every 20 ms, a busy server's closes came
// in bursts long enough to show in its answers' slowest percent; 2 ms keeps a tick's sockets few
// while many peers' ends still cost one wake-up.
inline constexpr std::chrono::milliseconds closer_tick{2};

// Events the closer looks at in one pass: a pass's work stays bounded, so taking in new sockets
// and closing overdue ones is never put off by peers that keep their sockets ready.
inline constexpr std::size_t closer_events_per_pass = 256;

// Bytes the closer reads from one socket in one pass: a peer that keeps sending cannot hold the
// pass; what is left is read in the next.
inline constexpr std::size_t closer_read_per_pass = 64 << 10;

// Sockets the closer holds at once: peers that never close their side would otherwise make it
// hold one each for a second, thousands of descriptors. When it is full, the socket nearest its
// deadline is closed first. As many as the connections held: a flood of such peers then costs no
// more descriptors than the bound itself.
inline constexpr std::size_t closer_hold_bound = connection_bound;

// The closer thread's stack: its frames are shallow, and a pass's events sit on it (2 KiB).
inline constexpr std::size_t closer_stack_bytes = 256 << 10;

} // namespace ombrix::http
