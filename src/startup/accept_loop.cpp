#include "startup/accept_loop.hpp"

#include <chrono>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "http/connection_handler.hpp"
#include "http/connection_slots.hpp"
#include "http/limits.hpp"
#include "platform/peer_owner.hpp"
#include "platform/system_error.hpp"
#include "platform/thread.hpp"
#include "startup/worker.hpp"

namespace ombrix::startup {
namespace {

constexpr std::chrono::milliseconds exhaustion_pause{20};

// An accepted connection and its place on the way to its worker. Should the worker not start,
// the place is left before the socket closes, as at every end of a connection (http::HeldSocket).
struct Admitted {
    Admitted(platform::Socket accepted, http::Slot place) noexcept
        : connection(std::move(accepted)), slot(std::move(place))
    {
    }
    Admitted(Admitted&&) noexcept = default;
    Admitted& operator=(Admitted&&) = delete;
    ~Admitted() { slot.leave(); }

    platform::Socket connection;
    http::Slot slot;
};

// Hands `admitted`, a copy of `site_root` and its peer's owner to a new worker. On failure the
// connection is closed: the lambda that held it is gone.
Result<void> start_worker(Admitted admitted, const std::string& site_root,
                          std::optional<platform::PeerOwner> peer) noexcept
{
    try {
        return platform::start_detached_thread(
            [admitted = std::move(admitted), root = site_root, peer]() mutable noexcept {
                run_isolated([&] {
                    http::handle_connection(std::move(admitted.connection), std::move(admitted.slot), std::move(root),
                                            peer);
                });
            },
            http::worker_stack_bytes);
    } catch (const std::bad_alloc&) { // the copy of the root, or the thread's bookkeeping
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    }
}

} // namespace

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
    http::ConnectionSlots foreign_slots(http::foreign_connection_bound,
                                        {.body_stall = std::chrono::steady_clock::duration::zero()});
    for (;;) {
        auto connection = platform::accept_connection(listener);
        if (!connection) {
            std::this_thread::sleep_for(accept_retry_pause(connection.error()));
            continue;
        }
        // Asked first, while a peer that sends its request and closes is most likely still there,
        // and before the connection takes any place.
        const std::optional<platform::PeerOwner> peer =
            peers == http::PeerCheck::on ? std::optional(platform::peer_owner(*connection)) : std::nullopt;
        const bool foreign = http::is_foreign_peer(peer);
        // The user's own wait while the bound is reached, the peers after them in the listener's
        // backlog; another user's never wait: with their places full they are closed unanswered.
        auto slot = foreign ? foreign_slots.admit_now(*connection) : slots.admit(*connection);
        if (!slot) {
            if (!foreign) std::this_thread::sleep_for(exhaustion_pause);
            continue;
        }
        // A thread limit, reached by accident or on purpose, costs that one connection only.
        if (!start_worker({std::move(*connection), std::move(*slot)}, site_root, peer))
            std::this_thread::sleep_for(thread_failure_pause);
    }
}

} // namespace ombrix::startup
