#pragma once
// errno as an error value, and the descriptor behind a handle (POSIX layer only).

#include <cerrno>
#include <expected>
#include <system_error>

#include "platform/unique_handle.hpp"

namespace ombrix::platform::posix {

inline std::error_code last_error() { return {errno, std::system_category()}; }

inline std::unexpected<std::error_code> fail() { return std::unexpected(last_error()); }

template <class Closer>
int fd_of(const UniqueHandle<Closer>& handle) noexcept
{
    return static_cast<int>(handle.native());
}

} // namespace ombrix::platform::posix
