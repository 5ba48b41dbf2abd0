#include "http/connection/connection_slots.hpp"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace ombrix::http {
namespace {

// Cuts the connection of handle `socket` without owning it: its worker still closes it.
void cut(std::intptr_t socket) noexcept
{
    platform::Socket borrowed(socket);
    (void)platform::cut_connection(borrowed);
    (void)borrowed.release();
}

// A connection that may be cut now, or else when it may be (max: not by time alone). A head's
// grace counts from the admission: a browser sends its request with its connect, so a wait past
// the grace is a peer that holds its slot, however it trickles bytes.
ConnectionSlots::Clock::time_point cuttable_from(const SlotEntry& held, const HoldTimes& times) noexcept
{
    if (held.cut) return ConnectionSlots::Clock::time_point::max();
    switch (held.stage) {
    case Stage::draining: return ConnectionSlots::Clock::time_point::min();
    case Stage::awaiting_head: return held.admitted + times.head_grace;
    case Stage::busy:
    case Stage::sending: break;
    }
    return ConnectionSlots::Clock::time_point::max();
}

} // namespace

Slot::Slot(Slot&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)), entry_(other.entry_) {}

Slot& Slot::operator=(Slot&& other) noexcept
{
    if (this != &other) {
        leave();
        slots_ = std::exchange(other.slots_, nullptr);
        entry_ = other.entry_;
    }
    return *this;
}

void Slot::awaiting_head(bool waiting) noexcept
{
    if (slots_ != nullptr) slots_->set_stage(entry_, waiting ? Stage::awaiting_head : Stage::busy);
}

bool Slot::begin_answer() noexcept { return slots_ == nullptr || slots_->mark_head_read(entry_); }

void Slot::sent_some() noexcept
{
    // The worker's own, read by a cut under the lock: no order with anything else is needed.
    if (slots_ != nullptr)
        entry_->progress.store(ConnectionSlots::Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void Slot::draining() noexcept
{
    if (slots_ != nullptr) slots_->set_stage(entry_, Stage::draining);
}

void Slot::leave() noexcept
{
    if (slots_ != nullptr) std::exchange(slots_, nullptr)->leave(entry_);
}

Result<Slot> ConnectionSlots::admit(const platform::Socket& socket) noexcept
{
    std::unique_lock lock(mutex_);
    while (held_.size() >= bound_) {
        auto next_look = Clock::time_point::max();
        if (!cut_under_way_) cut_under_way_ = cut_one(Clock::now(), next_look);
        ++newcomers_waiting_;
        if (next_look == Clock::time_point::max()) slot_freed_.wait(lock);
        else slot_freed_.wait_until(lock, next_look);
        --newcomers_waiting_;
    }
    return take_place(socket);
}

Result<Slot> ConnectionSlots::admit_now(const platform::Socket& socket) noexcept
{
    std::lock_guard lock(mutex_);
    if (held_.size() >= bound_) {
        auto next_look = Clock::time_point::max();
        if (!cut_under_way_) cut_under_way_ = cut_one(Clock::now(), next_look);
        return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return take_place(socket);
}

Result<Slot> ConnectionSlots::take_place(const platform::Socket& socket) noexcept
{
    try {
        held_.emplace_back(socket.native(), Clock::now());
        held_count_.store(held_.size(), std::memory_order_relaxed);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    }
    return Slot(*this, std::prev(held_.end()));
}

std::size_t ConnectionSlots::held() const
{
    std::lock_guard lock(mutex_);
    return held_.size();
}

void ConnectionSlots::set_stage(Slot::Entry entry, Stage stage) noexcept
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        entry->stage = stage;
        // A waiting newcomer learns that this one may be cut, now or once its grace is over.
        wake = newcomers_waiting_ > 0 && cuttable_from(*entry, times_) != Clock::time_point::max();
    }
    if (wake) slot_freed_.notify_all();
}

bool ConnectionSlots::mark_head_read(Slot::Entry entry) noexcept
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (entry->cut) return false;
        entry->stage = Stage::sending;
        entry->progress.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        wake = newcomers_waiting_ > 0; // a waiting newcomer learns when this body may be cut
    }
    if (wake) slot_freed_.notify_all();
    return true;
}

void ConnectionSlots::leave(Slot::Entry entry) noexcept
{
    {
        std::lock_guard lock(mutex_);
        if (entry->cut) cut_under_way_ = false;
        held_.erase(entry);
        held_count_.store(held_.size(), std::memory_order_relaxed);
    }
    slot_freed_.notify_all();
}

// Under the lock, so that the connection's worker cannot change its stage, leave or close its
// socket meanwhile. One pass over at most the bound.
bool ConnectionSlots::cut_one(Clock::time_point now, Clock::time_point& next_look) noexcept
{
    SlotEntry* stalled = nullptr;
    auto oldest_progress = Clock::time_point::max();
    for (SlotEntry& held : held_) {
        const Clock::time_point from = cuttable_from(held, times_);
        if (from <= now) {
            held.cut = true;
            cut(held.socket);
            return true;
        }
        if (from < next_look) next_look = from;
        if (held.cut || held.stage != Stage::sending) continue;
        const Clock::time_point progress{Clock::duration{held.progress.load(std::memory_order_relaxed)}};
        if (progress < oldest_progress) {
            oldest_progress = progress;
            stalled = &held;
        }
    }
    if (stalled == nullptr) return false;
    if (now - oldest_progress < times_.body_stall) {
        next_look = std::min(next_look, oldest_progress + times_.body_stall);
        return false;
    }
    stalled->cut = true;
    cut(stalled->socket);
    return true;
}

} // namespace ombrix::http
