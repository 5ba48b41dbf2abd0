/*
 * Hands out read-write memory straight from VirtualAlloc and takes it back in release, with Pages
 * carrying the address and size between the two.
 */
#include "platform/pages.hpp"

#include "platform/win32/errors.hpp"
#include "platform/win32/windows.hpp"

namespace ombrix::platform {

void Pages::release() noexcept
{
    // MEM_RELEASE requires a size of 0 and frees the whole reservation; clearing the members
    // afterwards makes a second release harmless.
    if (data_ != nullptr) ::VirtualFree(data_, 0, MEM_RELEASE);
    data_ = nullptr;
    size_ = 0;
}

Result<Pages> map_pages(std::size_t size)
{
    if (size == 0) return std::unexpected(win32::error_from(ERROR_INVALID_PARAMETER));
    void* data = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (data == nullptr) return win32::fail();
    return Pages(static_cast<std::byte*>(data), size);
}

} // namespace ombrix::platform
