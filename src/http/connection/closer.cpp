#include "http/connection/closer.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <thread>
#include <utility>

#include "http/limits.hpp"
#include "platform/thread.hpp"

namespace ombrix::http {
namespace {

static_assert(closer_events_per_pass <= platform::ReadySet::ready_now_most);

std::atomic<Closer*> the_closer{nullptr};

// Room for one more element, so that the push that follows cannot throw.
template <class T>
bool room_for_one(std::vector<T>& list) noexcept
{
    if (list.size() < list.capacity()) return true;
    try {
        list.reserve(std::max<std::size_t>(64, 2 * list.size()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

Result<std::unique_ptr<Closer>> Closer::open(std::size_t hold_bound)
{
    Result<platform::ReadySet> ready_set = platform::ReadySet::open();
    if (!ready_set) return std::unexpected(ready_set.error());
    try {
        return std::make_unique<Closer>(std::move(*ready_set), hold_bound);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    }
}

Closer::Closer(platform::ReadySet ready_set, std::size_t hold_bound)
    : ready_set_(std::move(ready_set)), hold_bound_(hold_bound),
      scratch_(std::make_unique_for_overwrite<std::byte[]>(closer_read_per_pass))
{
}

Closer::~Closer() = default;

bool Closer::take(platform::Socket& socket, std::chrono::milliseconds time, std::size_t bytes) noexcept
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (!room_for_one(incoming_)) return false;
        incoming_.push_back({std::move(socket), ++last_id_, Clock::now() + time, bytes});
        wake = std::exchange(asleep_, false);
    }
    if (wake) ready_set_.wake();
    return true;
}

void Closer::run() noexcept
{
    bool at_once = false;
    while (!stopping_.load(std::memory_order_acquire)) {
        if (!at_once) wait_for_next_pass();
        at_once = pass();
    }
}

void Closer::stop() noexcept
{
    stopping_.store(true, std::memory_order_release);
    ready_set_.wake();
}

// Looks at the sockets it holds once a tick rather than whenever one of them stirs: the peers'
// ends then cost one wake-up for all of them, not one each. Without sockets it sleeps until a
// worker hands one over (or stop() wakes it).
void Closer::wait_for_next_pass() noexcept
{
    if (held_.empty()) {
        std::unique_lock lock(mutex_);
        asleep_ = incoming_.empty() && !stopping_.load(std::memory_order_acquire);
        if (asleep_) {
            lock.unlock();
            // A failure of the wait only makes this pass come early.
            ignore_failure(ready_set_.wait(std::nullopt));
            return;
        }
    }
    std::this_thread::sleep_for(closer_tick);
}

bool Closer::pass() noexcept
{
    take_in();
    std::array<platform::Ready, closer_events_per_pass> events;
    Result<std::size_t> ready = ready_set_.ready_now(events);
    const std::size_t count = ready ? *ready : 0; // on a failure, the deadlines still close all
    for (std::size_t i = 0; i < count; ++i) drop_what_came(events[i]);
    close_overdue();
    return count == events.size();
}

void Closer::take_in() noexcept
{
    {
        std::lock_guard lock(mutex_);
        taken_.swap(incoming_);
        asleep_ = false;
    }
    for (HandedOver& handed : taken_) {
        if (held_.size() >= hold_bound_) close_nearest_deadline();
        // Recorded first, watched after: every event then finds its socket. Should the record
        // fail, the socket closes undrained; should the watch, it closes at its deadline.
        try {
            deadlines_.push({handed.deadline, handed.id});
            const auto [held, _] = held_.try_emplace(handed.id, std::move(handed.socket), handed.bytes);
            ignore_failure(ready_set_.watch(held->second.socket, handed.id));
        } catch (const std::bad_alloc&) {
            handed.socket.close(); // no room to hold it; a deadline without its socket is skipped
        }
    }
    taken_.clear();
}

// Reads and drops what the peer has sent, at most closer_read_per_pass bytes; closes the socket
// at the peer's end, a failure, or once its allowance is used up.
void Closer::drop_what_came(const platform::Ready& ready) noexcept
{
    const auto held = held_.find(ready.key());
    if (held == held_.end()) {
        ready_set_.forget(ready); // not to come back in every pass
        return;
    }
    std::size_t& left = held->second.bytes_left;
    for (std::size_t read = 0; left > 0;) {
        if (read == closer_read_per_pass) return; // the rest in a later pass
        Result<std::size_t> got = platform::receive_some_now(
            held->second.socket, std::span(scratch_.get(), std::min(left, closer_read_per_pass - read)));
        if (!got && got.error() == std::errc::operation_would_block) return;
        if (!got || *got == 0) break;
        read += *got;
        left -= *got;
    }
    close(held); // the peer's end, a failure, or the allowance used up
}

void Closer::close_overdue() noexcept
{
    const auto now = Clock::now();
    while (!deadlines_.empty() && deadlines_.top().when <= now) {
        const std::uint32_t id = deadlines_.top().id;
        deadlines_.pop();
        if (const auto held = held_.find(id); held != held_.end()) close(held); // else closed already
    }
}

void Closer::close_nearest_deadline() noexcept
{
    while (!deadlines_.empty()) {
        const std::uint32_t id = deadlines_.top().id;
        deadlines_.pop();
        if (const auto held = held_.find(id); held != held_.end()) {
            close(held);
            return;
        } // else closed already
    }
}

void Closer::close(std::unordered_map<std::uint32_t, Held>::iterator held) noexcept
{
    ready_set_.forget(held->second.socket);
    held_.erase(held); // the socket closes itself
}

Result<void> start_closer()
{
    Result<std::unique_ptr<Closer>> closer = Closer::open();
    if (!closer) return std::unexpected(closer.error());
    Closer* const running = closer->get();
    try {
        Result<void> started =
            platform::start_detached_thread([running]() noexcept { running->run(); }, closer_stack_bytes);
        if (!started) return started;
    } catch (const std::bad_alloc&) { // the thread's body
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    }
    the_closer.store(closer->release(), std::memory_order_release); // never freed: it runs as long as the process
    return {};
}

Closer* process_closer() noexcept { return the_closer.load(std::memory_order_acquire); }

} // namespace ombrix::http
