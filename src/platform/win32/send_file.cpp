#include "platform/send_file.hpp"

namespace ombrix::platform {

// TransmitFile exists, but client editions of Windows run at most two at a time across the
// whole system and queue the rest: six parallel range reads from one page would wait on each
// other. Reads and sends through a buffer have no such limit.
Result<std::size_t> send_file_some(const Socket&, const File&, std::size_t)
{
    return std::unexpected(std::make_error_code(std::errc::not_supported));
}

} // namespace ombrix::platform
