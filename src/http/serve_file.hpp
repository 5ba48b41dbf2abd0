#pragma once
// Answering with an open file: whole (200), one range (206) or unsatisfiable (416).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file.hpp"
#include "platform/socket.hpp"
#include "result.hpp"

namespace ombrix::http {

// The most one step of the body copy asks for. Larger steps were no faster (bench/run).
inline constexpr std::size_t copy_chunk_bytes = 65536;

// Writes the whole response for `file` (positioned at its start, `file_length` bytes long),
// choosing 200, 206 or 416 by `range_value` alone; with `head_only` no body follows. Returns
// the failure of the head's send or of the seek; a body cut short is not reported. Closes
// neither the file nor the socket.
Result<void> serve_file(const platform::Socket& socket, std::string_view joined_path, const platform::File& file,
                        std::uint64_t file_length, const std::optional<std::string>& range_value, bool head_only);

// Sends up to `count` bytes from the file's position, straight from the file where the system
// allows it, else through one heap buffer, in steps of at most `copy_chunk_bytes`. Stops
// quietly at the end of the file or at the first read or send failure.
void copy_to_socket(const platform::Socket& socket, const platform::File& file, std::uint64_t count);

// copy_to_socket's rules over stand-ins, so that they can be tested without a file or a socket:
// `send_direct(n)` sends up to n bytes from the file's position straight to the connection and
// returns how many went (platform::send_file_some); `read(buffer)` is one read at the position
// (platform::read_some); `send(bytes)` sends them all (send_all).
template <class SendDirect, class Read, class Send>
void copy_body_with(SendDirect&& send_direct, Read&& read, Send&& send, std::uint64_t count)
{
    while (count > 0) {
        std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, copy_chunk_bytes));
        Result<std::size_t> sent = send_direct(wanted);
        if (!sent && sent.error() == std::errc::not_supported) break; // copy the rest through a buffer
        // A peer gone, a failed read, or a file that shrank (nothing left at the position): the
        // body ends short, and the close tells the client.
        if (!sent || *sent == 0) return;
        count -= std::min<std::uint64_t>(*sent, count);
    }
    if (count == 0) return;

    // On the heap, not the stack: a thread's stack pages are handed back to the system when it
    // ends, so a stack buffer would be faulted in anew by every connection.
    std::unique_ptr<std::byte[]> storage(new (std::nothrow) std::byte[copy_chunk_bytes]);
    if (!storage) return; // no memory for the copy: the body ends short, like a failed read
    std::span<std::byte> buffer(storage.get(), copy_chunk_bytes);
    while (count > 0) {
        std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
        Result<std::size_t> got = read(buffer.first(wanted));
        if (!got || *got == 0) return;
        if (!send(std::span<const std::byte>(buffer).first(*got))) return;
        count -= *got;
    }
}

} // namespace ombrix::http
