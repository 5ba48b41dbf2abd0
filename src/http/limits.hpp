#pragma once
// The server's caps and bounds, each with its reason, in one place.

#include <chrono>
#include <cstddef>

namespace ombrix::http {

// The end of an answered connection: how long, and how many bytes, of what the peer still sends
// are read and dropped before the close (finish). A browser closes its side as soon as it has
// the answer, well within both; a peer that keeps sending is cut off at whichever comes first.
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

// The closer thread's stack: its frames are shallow, and a pass's events sit on it (2 KiB).
inline constexpr std::size_t closer_stack_bytes = 256 << 10;

} // namespace ombrix::http
