/*
 * Holds newcomers back under one mutex until the list has room. When it is full, admit cuts the
 * oldest entry whose head is still unread, but the place comes free only when that entry's Slot
 * leaves, which wakes the waiters. Each Slot carries a list iterator, which stays valid while
 * other entries come and go.
 */
#include "http/connection_slots.hpp"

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

} // namespace

Slot::Slot(Slot&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)), place_(other.place_) {}

Slot& Slot::operator=(Slot&& other) noexcept
{
    if (this != &other) {
        // Gives up the place held so far first: overwriting it would leave its entry in the list
        // with no Slot to erase it, one place fewer for good.
        leave();
        slots_ = std::exchange(other.slots_, nullptr);
        place_ = other.place_;
    }
    return *this;
}

bool Slot::head_read() { return slots_ == nullptr || slots_->mark_head_read(place_); }

void Slot::leave() noexcept
{
    if (slots_ != nullptr) std::exchange(slots_, nullptr)->leave(place_);
}

Result<Slot> ConnectionSlots::admit(const platform::Socket& socket) noexcept
{
    std::unique_lock lock(mutex_);
    // With a bound of 2 and both heads unread, one newcomer cuts the older entry; a second finds
    // the flag set and just waits. The size is checked again after each wake, as another waiter
    // may have taken the place.
    while (held_.size() >= bound_) {
        if (!cut_under_way_) cut_under_way_ = cut_longest_waiting();
        place_freed_.wait(lock);
    }
    try {
        held_.push_back({socket.native()});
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

bool ConnectionSlots::mark_head_read(Slot::Place place)
{
    std::lock_guard lock(mutex_);
    if (place->cut) return false;
    place->socket = platform::Socket::invalid; // out of reach of any cut from now on
    return true;
}

void ConnectionSlots::leave(Slot::Place place) noexcept
{
    {
        std::lock_guard lock(mutex_);
        if (place->cut) cut_under_way_ = false;
        held_.erase(place);
    }
    place_freed_.notify_all();
}

// Under the lock, so that the connection's worker cannot leave and close its socket meanwhile.
bool ConnectionSlots::cut_longest_waiting() noexcept
{
    for (HeldConnection& held : held_) {
        if (held.cut || held.socket == platform::Socket::invalid) continue;
        held.cut = true;
        cut(held.socket);
        return true;
    }
    return false;
}

} // namespace ombrix::http
