#include "platform/resource_exhaustion.hpp"

#include <cerrno>

namespace ombrix::platform {

bool is_resource_exhaustion(const std::error_code& error) noexcept
{
    if (error.category() != std::system_category() && error.category() != std::generic_category()) return false;
    switch (error.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return true;
    default: return false;
    }
}

} // namespace ombrix::platform
