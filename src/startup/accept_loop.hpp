#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <system_error>

#include "http/answer/refusals.hpp"
#include "http/connection/connection_slots.hpp"
#include "platform/socket.hpp"

namespace ombrix::startup {

// How long the loop waits after a thread could not be started for a connection (which is
// then closed unanswered), so that a thread limit does not make it spin through the backlog.
inline constexpr std::chrono::milliseconds thread_failure_pause{5};

// How long the loop waits before accepting again after `failure`: a while when descriptors,
// buffers or memory ran out, since only a worker that ends can free them and trying at once
// would spin and starve it; no time at all otherwise (a peer that reset while queued).
std::chrono::milliseconds accept_retry_pause(const std::error_code& failure) noexcept;

// How long after another user's connection was last seen each peer's owner is asked on the
// accept loop: a flood of them then costs a lookup and a close each, not a thread each.
inline constexpr std::chrono::milliseconds other_users_watch_time{1000};

// Whether the accept loop asks a peer's owner itself, before the connection takes a slot: when
// the bound is reached (so that another user's connection never waits for a slot nor cuts the
// user's), and while other users' connections have been seen lately. Otherwise the worker asks,
// first thing, and another user's connection leaves its slot of the bound before its head is
// read: the lookup then costs the loop nothing.
bool asks_owner_at_accept(bool at_bound, bool other_users_seen_lately) noexcept;

// Accepts connections for ever, each served by a detached worker thread of its own that gets a
// copy of `site_root`, holding at most http::connection_bound of them at once
// (http::ConnectionSlots, spared for `times`). With `peers` on, each peer's owner is asked
// (asks_owner_at_accept): another user's connection never waits for, holds or cuts a slot of the
// bound, but takes one of http::other_users_connection_bound of its own, and is closed unanswered
// when those are full. No failure ends it.
[[noreturn]] void run_accept_loop(const platform::Socket& listener, const std::string& site_root, http::PeerCheck peers,
                                  http::HoldTimes times = {});

} // namespace ombrix::startup
