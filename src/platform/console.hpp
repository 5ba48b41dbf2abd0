#pragma once
// The console: arguments in, standard output and standard error out.

#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace ombrix::platform {

// The program's arguments, its own name first, as UTF-8 bytes. Text the system cannot
// express as UTF-8 stays ill-formed, so that it can be told apart.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Writes all of `text` to standard output.
Result<void> write_stdout(std::string_view text);

// Writes `text` to standard error; failures are dropped, there is nowhere left to report them.
void write_stderr(std::string_view text) noexcept;

// Makes a write to a pipe or socket whose reader has gone fail with an error code instead of
// ending the process. Called first thing in main; child processes get the default back.
void ignore_broken_pipe_signal() noexcept;

} // namespace ombrix::platform
