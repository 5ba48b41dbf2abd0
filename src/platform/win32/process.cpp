#include "platform/process.hpp"

#include <vector>

#include "platform/win32/errors.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/windows.hpp"

namespace ombrix::platform {
namespace {

// cmd.exe in the system directory. Found by name, Windows would look in the executable's own
// folder and the current folder first, and those are the viewer's folder.
Result<std::wstring> command_interpreter()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        UINT length = ::GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length == 0) return win32::fail();
        if (length < buffer.size()) return std::wstring(buffer.data(), length) + L"\\cmd.exe";
        buffer.resize(length);
    }
}

} // namespace

Result<void> open_in_browser(std::string_view url)
{
    auto interpreter = command_interpreter();
    if (!interpreter) return std::unexpected(interpreter.error());
    // "start" takes its first quoted argument as a window title, hence the empty one. The URL
    // holds no blank, so it stands bare.
    std::wstring command_line = L"cmd /C start \"\" " + win32::to_wide(url);
    // Nothing is inherited; "start" itself prints nothing, and browsers are not console programs.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(interpreter->c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return win32::fail();
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

} // namespace ombrix::platform
