#include "startup/worker.hpp"

#include <exception>
#include <new>
#include <string>

#include "platform/console.hpp"

namespace ombrix::startup {

void run_isolated(std::move_only_function<void()> work) noexcept
{
    try {
        work();
        return;
    } catch (const std::bad_alloc&) {
        platform::write_stderr("worker ended abnormally: out of memory\n");
    } catch (const std::exception& failure) {
        // Building the message may itself fail when memory is short; then say less.
        try {
            platform::write_stderr(std::string("worker ended abnormally: ") + failure.what() + "\n");
        } catch (...) {
            platform::write_stderr("worker ended abnormally\n");
        }
    } catch (...) {
        platform::write_stderr("worker ended abnormally\n");
    }
}

} // namespace ombrix::startup
