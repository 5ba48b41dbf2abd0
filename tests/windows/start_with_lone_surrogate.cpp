// Starts a program with a command line that holds unpaired surrogates, which no argument from
// Linux can carry through wine, and exits with the program's exit status. Its standard
// streams are the program's.
//
//     start_with_lone_surrogate.exe <program> <argument>...
//
// The first argument is also written as the program's own name; in every argument (that name
// included) the text "{D800}" stands for the lone code unit U+D800.

#include <string>
#include <string_view>

#include "platform/win32/windows.hpp"

namespace {

std::wstring with_surrogates(std::string_view text)
{
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i).starts_with("{D800}")) {
            out += static_cast<wchar_t>(0xD800);
            i += 6;
        } else {
            out += static_cast<wchar_t>(static_cast<unsigned char>(text[i++])); // ASCII only
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    // The file to run is the first argument without its markers.
    std::string program(argv[1]);
    for (std::size_t at; (at = program.find("{D800}")) != std::string::npos;) program.erase(at, 6);
    const std::wstring application = with_surrogates(program);
    std::wstring command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command_line += L' ';
        command_line += L'"' + with_surrogates(argv[i]) + L'"';
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &process))
        return 3;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 4;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
