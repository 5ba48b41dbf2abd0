#include "platform/system_error.hpp"

#include <memory>

#include "platform/win32/wide_text.hpp"
#include "platform/win32/windows.hpp"

namespace ombrix::platform {
namespace {

// Memory the system allocated for a caller, released with LocalFree.
struct LocalFreeDeleter {
    void operator()(wchar_t* memory) const noexcept { ::LocalFree(memory); }
};

// The system's text for a Win32 or Winsock code in UTF-8, without its trailing line break;
// empty where the system has none (wine has no Winsock texts).
std::string system_text(int code)
{
    wchar_t* buffer = nullptr;
    DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // Owned at once: the conversion below may run out of memory.
    const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(buffer);
    if (length == 0 || buffer == nullptr) return {};
    std::string text = win32::from_wide(std::wstring_view(buffer, length));
    std::size_t end = text.find_last_not_of(" \t\r\n");
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

} // namespace

std::string describe_error(const std::error_code& error)
{
    if (error.category() != std::system_category()) return error.message();
    std::string text = system_text(error.value());
    if (!text.empty()) text += ' ';
    text += "(os error " + std::to_string(error.value()) + ")";
    return text;
}

bool is_resource_exhaustion(const std::error_code& error) noexcept
{
    if (error.category() != std::system_category()) return false;
    switch (error.value()) {
    case WSAEMFILE:
    case WSAENOBUFS:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES: return true;
    default: return false;
    }
}

} // namespace ombrix::platform
