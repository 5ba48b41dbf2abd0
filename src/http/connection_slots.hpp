#pragma once
// The places of the connections held at once, and the cut that frees one when all are taken.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

#include "platform/socket.hpp"
#include "result.hpp"

namespace ombrix::http {

// What the list knows of one held connection.
struct HeldConnection {
    std::intptr_t socket; // the handle a cut shuts down; none once the head is read
    bool cut = false;
};

class ConnectionSlots;

// A connection's place among the held ones; it leaves the list when destroyed. Movable, not
// copyable. The connection's socket must stay open until its slot has left, so that a cut can
// never reach a handle the system has given to another connection since.
class Slot {
public:
    Slot() noexcept = default; // holds no place: never cut
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { leave(); }

    // Marks the connection's request head as read: from now on it is never cut. False when it
    // was cut before: then nothing is sent on it. The mark and the cut take the list's lock, so
    // exactly one of them comes first.
    bool head_read();

    // Leaves the list now, if in it.
    void leave() noexcept;

private:
    friend class ConnectionSlots;
    using Place = std::list<HeldConnection>::iterator;
    Slot(ConnectionSlots& slots, Place place) noexcept : slots_(&slots), place_(place) {}

    ConnectionSlots* slots_ = nullptr;
    Place place_{};
};

// The list of held connections, at most `bound` of them, in the order they were admitted.
// Thread-safe; must outlive every slot it gives out.
class ConnectionSlots {
public:
    explicit ConnectionSlots(std::size_t bound) : bound_(bound) {}
    ConnectionSlots(const ConnectionSlots&) = delete;
    ConnectionSlots& operator=(const ConnectionSlots&) = delete;

    // Gives `socket` a place. Within the bound at once. At the bound, the held connection that has
    // waited longest without finishing its request head is cut (platform::cut_connection), one
    // cut at a time, and the place is taken once that connection's slot has left. While every
    // held connection is past its head, none is cut: this waits until one ends. Fails only when
    // memory ran out.
    Result<Slot> admit(const platform::Socket& socket) noexcept;

    // How many connections hold a place now.
    std::size_t held() const;

private:
    friend class Slot;
    bool mark_head_read(Slot::Place place);
    void leave(Slot::Place place) noexcept;
    bool cut_longest_waiting() noexcept;

    const std::size_t bound_;
    mutable std::mutex mutex_;
    std::condition_variable place_freed_;
    std::list<HeldConnection> held_; // oldest first
    bool cut_under_way_ = false;     // a cut connection has not left yet
};

} // namespace ombrix::http
