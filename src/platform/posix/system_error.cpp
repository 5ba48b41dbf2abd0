#include "platform/system_error.hpp"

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

} // namespace ombrix::platform
