#include "platform/pages.hpp"

#include <sys/mman.h>

#include "platform/posix/errors.hpp"

namespace ombrix::platform {

void Pages::release() noexcept
{
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

Result<Pages> map_pages(std::size_t size)
{
    if (size == 0) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) return posix::fail();
    return Pages(static_cast<std::byte*>(data), size);
}

} // namespace ombrix::platform
