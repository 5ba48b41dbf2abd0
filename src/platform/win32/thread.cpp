/*
 * Runs a callable on a new Win32 thread that nobody joins, handing it over as a heap object that
 * the new thread destroys after the call.
 */
#include "platform/thread.hpp"

#include <memory>

#include "platform/win32/errors.hpp"
#include "platform/win32/windows.hpp"

namespace ombrix::platform {
namespace {

DWORD WINAPI run_body(LPVOID raw)
{
    std::unique_ptr<ThreadBody> body(static_cast<ThreadBody*>(raw));
    (*body)();
    return 0;
}

} // namespace

Result<void> start_detached_thread(ThreadBody body, std::size_t stack_bytes)
{
    auto owned = std::make_unique<ThreadBody>(std::move(body));
    HANDLE thread =
        ::CreateThread(nullptr, stack_bytes, run_body, owned.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // Here `owned` still holds the body, so a failed start frees it on return.
    if (thread == nullptr) return win32::fail();
    static_cast<void>(owned.release()); // the thread owns it now
    ::CloseHandle(thread);              // detached: nobody joins it
    return {};
}

} // namespace ombrix::platform
