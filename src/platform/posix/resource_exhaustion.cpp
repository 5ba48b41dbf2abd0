#include "platform/resource_exhaustion.hpp"

#include <cerrno>

namespace ombrix::platform {

bool is_resource_exhaustion(const std::error_code& error) noexcept
{
    // Categories are told apart by address, without a call on them: a sanitizer's type check
    // of such a call wants a spare descriptor, and this runs just when there is none.
    const std::error_category* category = &error.category();
    if (category != &std::system_category() && category != &std::generic_category()) return false;
    switch (error.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return true;
    default: return false;
    }
}

} // namespace ombrix::platform
