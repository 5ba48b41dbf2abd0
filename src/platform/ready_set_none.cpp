// No ready set (Windows, POSIX systems without epoll): it never opens, so there is no closer
// and each worker drains its own connection.

#include "platform/ready_set.hpp"

#include <system_error>

namespace ombrix::platform {
namespace {

std::unexpected<std::error_code> none()
{
    return std::unexpected(std::make_error_code(std::errc::function_not_supported));
}

} // namespace

void ReadySetCloser::close(std::intptr_t) noexcept {} // never opened

Result<ReadySet> ReadySet::open() { return none(); }

Result<void> ReadySet::watch(const Socket&, std::uint32_t) { return none(); }

void ReadySet::forget(const Socket&) noexcept {}

void ReadySet::forget(const Ready&) noexcept {}

Result<std::size_t> ReadySet::ready_now(std::span<Ready>) { return none(); }

Result<void> ReadySet::wait(std::optional<std::chrono::milliseconds>) { return none(); }

void ReadySet::wake() noexcept {}

Result<std::size_t> receive_some_now(const Socket&, std::span<std::byte>) { return none(); }

} // namespace ombrix::platform
