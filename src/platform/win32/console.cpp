#include "platform/console.hpp"

#include "platform/utf16.hpp"
#include "platform/win32/errors.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/windows.hpp"

namespace ombrix::platform {
namespace {

// Hands all of `text` to `write(rest, written)`, one call after another.
template <class Char, class Write>
Result<void> write_whole(std::basic_string_view<Char> text, Write&& write)
{
    while (!text.empty()) {
        DWORD written = 0;
        if (!write(text, written)) return win32::fail();
        if (written == 0) return std::unexpected(win32::error_from(ERROR_WRITE_FAULT));
        text.remove_prefix(written);
    }
    return {};
}

// A console shows UTF-16 whatever its code page; a file or pipe gets the UTF-8 bytes as they are.
Result<void> write_all(DWORD which, std::string_view text)
{
    HANDLE handle = ::GetStdHandle(which);
    if (handle == INVALID_HANDLE_VALUE) return win32::fail();
    if (handle == nullptr) return std::unexpected(win32::error_from(ERROR_INVALID_HANDLE));
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) {
        std::wstring wide = win32::to_wide(text);
        return write_whole(std::wstring_view(wide), [&](std::wstring_view rest, DWORD& written) {
            return ::WriteConsoleW(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr);
        });
    }
    return write_whole(text, [&](std::string_view rest, DWORD& written) {
        return ::WriteFile(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr);
    });
}

} // namespace

std::vector<std::string> command_line_arguments(int, char**)
{
    // The C runtime's argv went through the ANSI code page; the wide command line did not.
    std::wstring_view line = ::GetCommandLineW();
    std::vector<std::string> arguments;
    for (const std::u16string& argument : split_command_line(std::u16string(line.begin(), line.end())))
        arguments.push_back(utf16_to_utf8(argument));
    return arguments;
}

Result<void> write_stdout(std::string_view text) { return write_all(STD_OUTPUT_HANDLE, text); }

// Standard error is the last place to report anything: a failure there has nowhere to go.
void write_stderr(std::string_view text) noexcept
{
    try {
        ignore_failure(write_all(STD_ERROR_HANDLE, text));
    } catch (...) { // NOLINT(bugprone-empty-catch): no memory for the wide text, nowhere left to say so
    }
}

// Windows raises no signal for a write to a closed pipe or socket; the write fails.
void ignore_broken_pipe_signal() noexcept {}

} // namespace ombrix::platform
