#include "startup/accept_loop.hpp"

#include <new>
#include <thread>

#include "http/connection_handler.hpp"
#include "http/limits.hpp"
#include "platform/system_error.hpp"
#include "platform/thread.hpp"
#include "startup/worker.hpp"

namespace ombrix::startup {
namespace {

constexpr std::chrono::milliseconds exhaustion_pause{20};

// Hands `connection` and a copy of `site_root` to a new worker. On failure the connection is
// closed: the lambda that held it is gone.
Result<void> start_worker(platform::Socket connection, const std::string& site_root) noexcept
{
    try {
        return platform::start_detached_thread(
            [connection = std::move(connection), root = site_root]() mutable noexcept {
                run_isolated([&] { http::handle_connection(std::move(connection), std::move(root)); });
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

void run_accept_loop(const platform::Socket& listener, const std::string& site_root)
{
    for (;;) {
        auto connection = platform::accept_connection(listener);
        if (!connection) {
            std::this_thread::sleep_for(accept_retry_pause(connection.error()));
            continue;
        }
        // A thread limit, reached by accident or on purpose, costs that one connection only.
        if (!start_worker(std::move(*connection), site_root)) std::this_thread::sleep_for(thread_failure_pause);
    }
}

} // namespace ombrix::startup
