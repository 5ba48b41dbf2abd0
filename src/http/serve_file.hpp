#pragma once
// Answering with an open file: whole (200) or one range (206).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <system_error>

#include "http/byte_range.hpp"
#include "http/connection.hpp"
#include "http/response_heads.hpp"
#include "platform/file.hpp"
#include "result.hpp"

namespace ombrix::http {

// The copy buffer's size: the most one read asks for. A client that stops reading pins the
// whole buffer for as long as it stays, so the buffer is kept small, although a larger one
// needs fewer reads and sends and less CPU per byte and streams a large file somewhat faster
// (bench/run measures both).
inline constexpr std::size_t copy_buffer_bytes = std::size_t{64} << 10;

// Sends the 200 head for a file of `file_length` bytes and, unless `head_only`, the file from its
// start (the file's position). A failed send of the head ends the answer there; a body cut short
// ends quietly. Closes neither the file nor the connection.
void send_whole_file(Connection& connection, std::string_view content_type, const platform::File& file,
                     std::uint64_t file_length, HeadOnly head_only);

// Sends the 206 head for `range` of a file of `file_length` bytes and, unless `head_only`, those
// bytes. A failed send of the head, or a failed seek after it, ends the answer there.
void send_file_range(Connection& connection, std::string_view content_type, const platform::File& file, ByteRange range,
                     std::uint64_t file_length, HeadOnly head_only);

// Sends up to `count` bytes from the file's position: one read into a heap buffer, then one
// send of what was read, until `count` bytes have gone. Stops quietly at the end of the file
// or at the first read or send failure. The bytes are copied out of the file before they are
// sent, so what the client gets is what the file held when each chunk was read, never bytes
// written (or zeros left by a cut) after that.
void copy_to_socket(Connection& connection, const platform::File& file, std::uint64_t count);

// copy_to_socket's rules over stand-ins, so that they can be tested without a file or a socket:
// `read(buffer)` is one read at the position (platform::read_some), `send(bytes)` sends them
// all and is false once a send has failed (Connection::send).
template <class Read, class Send>
void copy_body_with(Read&& read, Send&& send, std::uint64_t count)
{
    if (count == 0) return;
    // On the heap, not the stack: a thread's stack pages are handed back to the system when it
    // ends, so a stack buffer would be faulted in anew by every connection. Never larger than
    // the body, so a small file or range costs no more memory than its size.
    std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(count, copy_buffer_bytes));
    std::unique_ptr<std::byte[]> storage(new (std::nothrow) std::byte[size]);
    if (!storage) return; // no memory for the copy: the body ends short, like a failed read
    std::span<std::byte> buffer(storage.get(), size);
    while (count > 0) {
        std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
        // A failed read, or a file that shrank (nothing left at the position), ends the body
        // short, and the close tells the client.
        Result<std::size_t> got = read(buffer.first(wanted));
        if (!got || *got == 0) return;
        if (!send(std::span<const std::byte>(buffer).first(*got))) return;
        count -= *got;
    }
}

} // namespace ombrix::http
