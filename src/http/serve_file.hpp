#pragma once
// Answering with an open file: whole (200), one range (206) or unsatisfiable (416).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.hpp"
#include "platform/socket.hpp"
#include "result.hpp"

namespace ombrix::http {

inline constexpr std::size_t copy_chunk_bytes = 65536;

// Writes the whole response for `file` (positioned at its start, `file_length` bytes long),
// choosing 200, 206 or 416 by `range_value` alone; with `head_only` no body follows. Returns
// the failure of the head's send or of the seek; a body cut short is not reported. Closes
// neither the file nor the socket.
Result<void> serve_file(const platform::Socket& socket, std::string_view joined_path, const platform::File& file,
                        std::uint64_t file_length, const std::optional<std::string>& range_value, bool head_only);

// Sends up to `count` bytes from the file's position in chunks of at most 64 KiB. Stops
// quietly at the end of the file or at the first read or send failure.
void copy_to_socket(const platform::Socket& socket, const platform::File& file, std::uint64_t count);

} // namespace ombrix::http
