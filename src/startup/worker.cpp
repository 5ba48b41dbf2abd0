#include "startup/worker.hpp"

#include <new>
#include <string>

#include "platform/console.hpp"

namespace ombrix::startup {

void report_abnormal_end(const std::exception_ptr& failure) noexcept
{
    // Null for an exception that is not C++'s (thrown by another language's code): catch (...)
    // takes it, but std::current_exception() cannot hold it. Rethrowing null would be undefined.
    if (!failure) {
        platform::write_stderr("worker ended abnormally\n");
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        platform::write_stderr("worker ended abnormally: out of memory\n");
    } catch (const std::exception& error) {
        // Building the message may itself fail when memory is short; then say less.
        try {
            platform::write_stderr(std::string("worker ended abnormally: ") + error.what() + "\n");
        } catch (...) {
            platform::write_stderr("worker ended abnormally\n");
        }
    } catch (...) {
        platform::write_stderr("worker ended abnormally\n");
    }
}

} // namespace ombrix::startup
