#include "platform/process.hpp"

#include "platform/win32/errors.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/windows.hpp"

namespace ombrix::platform {
namespace {

// cmd.exe in the system directory. Found by name, Windows would look in the executable's own
// folder and the current folder first, and those are the viewer's folder.
Result<std::wstring> command_interpreter()
{
    auto directory =
        win32::wide_text_of([](wchar_t* buffer, DWORD size) { return ::GetSystemDirectoryW(buffer, size); });
    if (!directory) return std::unexpected(directory.error());
    return *directory + L"\\cmd.exe";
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
