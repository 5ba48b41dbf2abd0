#pragma once
// The slots of the connections held at once, and the cut that frees one when all are taken.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

#include "http/limits.hpp"
#include "platform/socket.hpp"
#include "result.hpp"

namespace ombrix::http {

// What a held connection's worker is doing, as far as a cut is concerned.
enum class Stage : std::uint8_t {
    busy,          // started, or has bytes of its head to look at: never cut
    awaiting_head, // waits for more of its head with nothing unread: may be cut
    sending,       // its answer: cut only once its last send progress is older than the stall time
    draining,      // answered, reading what its peer still sends before the close: may be cut
};

// What the list knows of one held connection. Its socket stays open while it is listed: a slot
// ends with its socket as a HeldSocket (http/connection_end.hpp), leaving first.
struct SlotEntry {
    SlotEntry(std::intptr_t handle, std::chrono::steady_clock::time_point since) noexcept
        : socket(handle), admitted(since)
    {
    }
    std::intptr_t socket; // the handle a cut shuts down
    std::chrono::steady_clock::time_point admitted;
    Stage stage = Stage::busy;
    bool cut = false;
    std::atomic<std::chrono::steady_clock::rep> progress{0}; // the last send that took bytes
};

class ConnectionSlots;

// A connection's slot among the held ones; it leaves the list when destroyed. Movable, not
// copyable. Every change of stage takes the list's lock, so a cut and the change it races with
// come one after the other.
class Slot {
public:
    Slot() noexcept = default; // holds no entry: never cut
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { leave(); }

    // The worker is about to wait for more of its head, having nothing unread (true), or the
    // wait is over (false). Only a connection in that wait may be cut for a newcomer.
    void awaiting_head(bool waiting) noexcept;

    // Marks the connection's request head as read: its answer starts, and counts as progress.
    // False when it was cut before: then nothing is sent on it.
    bool begin_answer() noexcept;

    // Some bytes of the answer went out: the client is not stalled.
    void sent_some() noexcept;

    // The answer is out and the worker drains the peer itself before the close: it may be cut,
    // which ends the drain as its deadline would.
    void draining() noexcept;

    // Leaves the list now, if in it.
    void leave() noexcept;

private:
    friend class ConnectionSlots;
    using Entry = std::list<SlotEntry>::iterator;
    Slot(ConnectionSlots& slots, Entry entry) noexcept : slots_(&slots), entry_(entry) {}

    ConnectionSlots* slots_ = nullptr;
    Entry entry_{};
};

// How long a held connection is spared before a newcomer at the bound may cut it.
struct HoldTimes {
    // A body without send progress for this long may be cut.
    std::chrono::steady_clock::duration body_stall = stalled_body_time;
    // A connection waiting for its head may be cut only once it was admitted this long ago.
    std::chrono::steady_clock::duration head_grace = idle_head_grace;
};

// The list of held connections, at most `bound` of them, in the order they were admitted.
// Thread-safe; must outlive every slot it gives out.
class ConnectionSlots {
public:
    using Clock = std::chrono::steady_clock;

    explicit ConnectionSlots(std::size_t bound, HoldTimes times = {}) : bound_(bound), times_(times) {}
    ConnectionSlots(const ConnectionSlots&) = delete;
    ConnectionSlots& operator=(const ConnectionSlots&) = delete;

    // Gives `socket` a slot. Within the bound at once. At the bound one held connection is cut
    // (platform::cut_connection), one cut at a time, and the slot is given once that
    // connection's slot has left: the oldest one that drains, or waits for its head and was
    // admitted at least the head grace ago; else the body whose last send progress is oldest,
    // once that is older than the stall time. While none qualifies, none is cut: this waits
    // until one ends or qualifies. Fails only when memory ran out.
    Result<Slot> admit(const platform::Socket& socket) noexcept;

    // Gives `socket` a slot if one is free now, never waiting: at the bound it starts the cut of
    // one that qualifies, for a later newcomer, and fails with resource_unavailable_try_again.
    Result<Slot> admit_now(const platform::Socket& socket) noexcept;

    // How many connections hold a slot now.
    std::size_t held() const;

    // Whether every slot is held, without the lock: only admissions add to them, so for the one
    // thread that admits, false stays true until it admits again.
    bool at_bound() const noexcept { return held_count_.load(std::memory_order_relaxed) >= bound_; }

private:
    friend class Slot;
    void set_stage(Slot::Entry entry, Stage stage) noexcept;
    bool mark_head_read(Slot::Entry entry) noexcept;
    Result<Slot> take_place(const platform::Socket& socket) noexcept; // under the lock, within the bound
    void leave(Slot::Entry entry) noexcept;
    // Cuts one connection if one qualifies; else says when one may next qualify.
    bool cut_one(Clock::time_point now, Clock::time_point& next_look) noexcept;

    const std::size_t bound_;
    const HoldTimes times_;
    mutable std::mutex mutex_;
    std::condition_variable slot_freed_;     // a slot was freed, or a connection may now be cut
    std::list<SlotEntry> held_;              // oldest first
    std::atomic<std::size_t> held_count_{0}; // held_.size(), for at_bound()
    bool cut_under_way_ = false;             // a cut connection has not left yet
    std::size_t newcomers_waiting_ = 0;
};

} // namespace ombrix::http
