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

std::error_code last_system_error()
{
    return {errno, std::system_category()};
}

} // namespace ombrix::platform
