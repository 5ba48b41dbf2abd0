#include "startup/accept_loop.hpp"

#include "http/connection_handler.hpp"
#include "platform/thread.hpp"
#include "startup/fatal_stop.hpp"
#include "startup/worker.hpp"

namespace ombrix::startup {

void run_accept_loop(const platform::Socket& listener, const std::string& site_root)
{
    for (;;) {
        auto connection = platform::accept_connection(listener);
        if (!connection) continue; // a failed accept (peer reset, out of descriptors) is retried at once
        auto started = platform::start_detached_thread(
            [connection = std::move(*connection), root = site_root]() mutable noexcept {
                run_isolated([&] { http::handle_connection(std::move(connection), std::move(root)); });
            },
            worker_stack_bytes);
        // The lambda, and with it the connection, is gone by now if the thread did not start.
        if (!started) fatal_stop("failed to spawn thread", started.error());
    }
}

} // namespace ombrix::startup
