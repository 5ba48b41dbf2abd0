#pragma once
// File bytes straight to a connection, without passing through the caller's memory.

#include <cstddef>

#include "platform/file.hpp"
#include "platform/socket.hpp"
#include "result.hpp"

namespace ombrix::platform {

// Sends up to `count` bytes of `file`, from its current position, to `socket`, and advances the
// position by what was sent. Returns how many bytes went: never more than `count`, possibly
// fewer (call again for the rest), and 0 only at the end of the file (or for a `count` of 0).
// The bytes are the file's bytes at the time of the call, whatever it held when opened.
// Fails with std::errc::not_supported, having sent nothing, where the system cannot send
// this file directly; the caller then copies it through a buffer. A peer that has gone is a
// failure, not a signal, provided the process ignores broken pipes (the program does at start-up).
Result<std::size_t> send_file_some(const Socket& socket, const File& file, std::size_t count);

} // namespace ombrix::platform
