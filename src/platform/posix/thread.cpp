/*
 * Starts detached pthreads that run a move-only callable on a stack of the requested size. The
 * body moves to the heap, its raw pointer crosses pthread_create, and run_body takes ownership on
 * the new thread.
 */
#include "platform/thread.hpp"

#include <memory>
#include <pthread.h>

namespace ombrix::platform {
namespace {

extern "C" void* run_body(void* raw)
{
    std::unique_ptr<ThreadBody> body(static_cast<ThreadBody*>(raw));
    (*body)();
    return nullptr;
}

std::unexpected<std::error_code> error_from(int code)
{
    // pthread functions return their error code instead of setting errno.
    return std::unexpected(std::error_code(code, std::system_category()));
}

} // namespace

Result<void> start_detached_thread(ThreadBody body, std::size_t stack_bytes)
{
    pthread_attr_t attributes;
    if (int rc = ::pthread_attr_init(&attributes); rc != 0) return error_from(rc);
    std::unique_ptr<pthread_attr_t, int (*)(pthread_attr_t*)> attributes_guard(&attributes, ::pthread_attr_destroy);
    if (int rc = ::pthread_attr_setstacksize(&attributes, stack_bytes); rc != 0) return error_from(rc);
    if (int rc = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED); rc != 0) return error_from(rc);

    auto owned = std::make_unique<ThreadBody>(std::move(body));
    pthread_t thread{};
    if (int rc = ::pthread_create(&thread, &attributes, run_body, owned.get()); rc != 0) return error_from(rc);
    // Released only after success: on a failed create, `owned` still frees the body. By now the
    // thread may already have destroyed it.
    static_cast<void>(owned.release()); // the thread owns it now
    return {};
}

} // namespace ombrix::platform
