#include "startup/accept_loop.hpp"

#include <exception>
#include <new>

#include "http/connection_handler.hpp"
#include "platform/console.hpp"
#include "platform/thread.hpp"
#include "startup/fatal_stop.hpp"

namespace ombrix::startup {
namespace {

// Runs one connection; a worker that fails ends alone, with one line on standard error.
// Its handles close as the exception unwinds out of the handler.
void run_worker(platform::Socket connection, std::string site_root) noexcept
{
    try {
        http::handle_connection(std::move(connection), std::move(site_root));
    } catch (const std::bad_alloc&) {
        platform::write_stderr("worker ended abnormally: out of memory\n");
    } catch (const std::exception& failure) {
        platform::write_stderr(std::string("worker ended abnormally: ") + failure.what() + "\n");
    } catch (...) {
        platform::write_stderr("worker ended abnormally\n");
    }
}

} // namespace

void run_accept_loop(const platform::Socket& listener, const std::string& site_root)
{
    for (;;) {
        auto connection = platform::accept_connection(listener);
        if (!connection) continue; // a failed accept (peer reset, out of descriptors) is retried at once
        auto started = platform::start_detached_thread(
            [connection = std::move(*connection), root = site_root]() mutable noexcept {
                run_worker(std::move(connection), std::move(root));
            },
            worker_stack_bytes);
        // The lambda, and with it the connection, is gone by now if the thread did not start.
        if (!started) fatal_stop("failed to spawn thread", started.error());
    }
}

} // namespace ombrix::startup
