/*
 * Tells a shortage of sockets, buffers or memory from other failures by matching Winsock and Win32
 * codes.
 */
#include "platform/resource_exhaustion.hpp"

#include "platform/win32/windows.hpp"

namespace ombrix::platform {

bool is_resource_exhaustion(const std::error_code& error) noexcept
{
    // Error numbers have meaning only within their category, so an equal value from another one
    // must not match.
    if (error.category() != std::system_category()) return false;
    switch (error.value()) {
    case WSAEMFILE:
    case WSAENOBUFS:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES: return true;
    default: return false;
    }
}

} // namespace ombrix::platform
