#include "startup/accept_loop.hpp"

#include <atomic>
#include <chrono>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "http/connection/connection_end.hpp"
#include "http/connection/connection_slots.hpp"
#include "http/connection_handler.hpp"
#include "http/limits.hpp"
#include "platform/peer_owner.hpp"
#include "platform/system_error.hpp"
#include "platform/thread.hpp"
#include "startup/worker.hpp"

namespace ombrix::startup {
namespace {

constexpr std::chrono::milliseconds exhaustion_pause{20};

// Where another user's connections go, and when one was last seen: shared by the accept loop
// and the workers that find them.
struct OtherUsers {
    OtherUsers(std::size_t bound, http::HoldTimes times) : slots(bound, times) {}

    http::ConnectionSlots slots;
    std::atomic<std::chrono::steady_clock::rep> last_seen{0}; // 0: never

    void seen() noexcept
    {
        last_seen.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
    bool seen_within(std::chrono::steady_clock::duration time) const noexcept
    {
        const auto last = last_seen.load(std::memory_order_relaxed);
        return last != 0 && std::chrono::steady_clock::now().time_since_epoch().count() - last < time.count();
    }
};

// On the worker, for a connection the accept loop admitted unasked: its peer's owner, asked first
// thing; another user's leaves its slot of the bound for one of its own, or, with those full,
// ends here unanswered. False when it ends.
bool settle_on_worker(http::HeldSocket& connection, std::optional<platform::PeerOwner>& peer,
                      OtherUsers& other_users) noexcept
{
    peer = platform::peer_owner(connection.socket());
    if (!http::is_other_users_program(peer)) return true;
    other_users.seen();
    connection.slot().leave();
    auto slot = other_users.slots.admit_now(connection.socket());
    if (!slot) return false;
    connection.slot() = std::move(*slot);
    return true;
}

// Hands `connection`, a copy of `site_root` and its peer's owner (asked on the worker when
// `ask_on_worker`) to a new worker. On failure the connection ends as every connection does
// (http::HeldSocket): the lambda that held it is gone.
Result<void> start_worker(http::HeldSocket connection, const std::string& site_root,
                          std::optional<platform::PeerOwner> peer, bool ask_on_worker, OtherUsers& other_users) noexcept
{
    try {
        return platform::start_detached_thread(
            [connection = std::move(connection), root = site_root, peer, ask_on_worker,
             &other_users]() mutable noexcept {
                run_isolated([&] {
                    if (ask_on_worker && !settle_on_worker(connection, peer, other_users)) return;
                    http::handle_connection(std::move(connection), std::move(root), peer);
                });
            },
            http::worker_stack_bytes);
    } catch (const std::bad_alloc&) { // the copy of the root, or the thread's bookkeeping
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    }
}

} // namespace

bool asks_owner_at_accept(bool at_bound, bool other_users_seen_lately) noexcept
{
    return at_bound || other_users_seen_lately;
}

std::chrono::milliseconds accept_retry_pause(const std::error_code& failure) noexcept
{
    return platform::is_resource_exhaustion(failure) ? exhaustion_pause : std::chrono::milliseconds{0};
}

void run_accept_loop(const platform::Socket& listener, const std::string& site_root, http::PeerCheck peers,
                     http::HoldTimes times)
{
    // Here for as long as the process, whose workers use them: the loop never returns.
    http::ConnectionSlots slots(http::connection_bound, times);
    // Another user's connections: at their bound one idle past its grace is cut for the next, so
    // that a flood of them starts a few threads a second, not one per connection.
    OtherUsers other_users(http::other_users_connection_bound,
                           {.body_stall = std::chrono::steady_clock::duration::zero()});
    for (;;) {
        auto connection = platform::accept_connection(listener);
        if (!connection) {
            std::this_thread::sleep_for(accept_retry_pause(connection.error()));
            continue;
        }
        const bool ask_here = peers == http::PeerCheck::on &&
                              asks_owner_at_accept(slots.at_bound(), other_users.seen_within(other_users_watch_time));
        std::optional<platform::PeerOwner> peer;
        if (ask_here) {
            peer = platform::peer_owner(*connection);
            if (http::is_other_users_program(peer)) {
                other_users.seen();
                // Never waits: with their slots full, another user's connection is closed unanswered.
                if (auto slot = other_users.slots.admit_now(*connection)) {
                    if (!start_worker(http::HeldSocket(std::move(*connection), std::move(*slot)), site_root, peer,
                                      false, other_users))
                        std::this_thread::sleep_for(thread_failure_pause);
                }
                continue;
            }
        }
        // The user's own wait while the bound is reached, the peers after them in the listener's
        // backlog. Below the bound the slot is taken at once, with no cut.
        auto slot = slots.admit(*connection);
        if (!slot) {
            std::this_thread::sleep_for(exhaustion_pause);
            continue;
        }
        // A thread limit, reached by accident or on purpose, costs that one connection only.
        const bool ask_on_worker = peers == http::PeerCheck::on && !ask_here;
        if (!start_worker(http::HeldSocket(std::move(*connection), std::move(*slot)), site_root, peer, ask_on_worker,
                          other_users))
            std::this_thread::sleep_for(thread_failure_pause);
    }
}

} // namespace ombrix::startup
