#include "platform/system_error.hpp"

#include <cerrno>

namespace ombrix::platform {

std::string describe_error(const std::error_code& error)
{
    std::string text = error.message();
    if (error.category() == std::system_category() || error.category() == std::generic_category()) {
        text += " (os error ";
        text += std::to_string(error.value());
        text += ')';
    }
    return text;
}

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
