#pragma once
// Answering with an open file: whole (200) or one range (206).

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include "http/byte_range.hpp"
#include "http/connection.hpp"
#include "http/response_heads.hpp"
#include "platform/file.hpp"
#include "result.hpp"

namespace ombrix::http {

// The copy buffer every body starts with, and the most one read asks for while the client has
// not shown that it keeps up. A client that stops reading pins no more than this.
inline constexpr std::size_t copy_buffer_bytes = std::size_t{64} << 10;

// The buffer a body moves to once the client keeps up: four times fewer reads, sends and
// client wake-ups per byte than even 1 MiB, which is what decides the speed of a large file
// when the copy, not the client, is the bottleneck.
inline constexpr std::size_t large_copy_buffer_bytes = std::size_t{4} << 20;

// How much must have gone out without a long wait for room before a body takes the large
// buffer: more than the socket buffers hold for a client that reads nothing, so that only a
// client that really reads gets it.
inline constexpr std::uint64_t grow_after_bytes = std::uint64_t{8} << 20;

// A wait for room no longer than this still counts as keeping up: a client that reads is now
// and then put aside for a few milliseconds on a busy machine, while one that reads nothing
// never makes room.
inline constexpr std::chrono::milliseconds keep_up_time{10};

// With the large buffer, a wait for room this long is a stall: the buffer goes back and the body
// goes on with the small one. Long enough for a reading client that was briefly descheduled.
inline constexpr std::chrono::milliseconds stall_time{50};

// What all bodies together may hold in large buffers: sixteen fast clients at once.
inline constexpr std::size_t large_buffer_budget_bytes = 16 * large_copy_buffer_bytes;

// Sends the 200 head for a file of `file_length` bytes and, unless `head_only`, the file from its
// start (the file's position). A failed send of the head ends the answer there; a body cut short
// ends quietly. Closes neither the file nor the connection.
void send_whole_file(Connection& connection, std::string_view content_type, const platform::File& file,
                     std::uint64_t file_length, HeadOnly head_only);

// Sends the 206 head for `range` of a file of `file_length` bytes and, unless `head_only`, those
// bytes. A failed send of the head, or a failed seek after it, ends the answer there.
void send_file_range(Connection& connection, std::string_view content_type, const platform::File& file, ByteRange range,
                     std::uint64_t file_length, HeadOnly head_only);

// Sends up to `count` bytes from the file's position, which is `offset`: copy_body_with over the
// file, the connection and the process's large-buffer budget. Stops quietly at the end of the
// file or at the first read, seek or send failure. The bytes are copied out of the file before
// they are sent, so what the client gets is what the file held when each chunk was read, never
// bytes written (or zeros left by a cut) after that.
void copy_to_socket(Connection& connection, const platform::File& file, std::uint64_t offset, std::uint64_t count);

// copy_to_socket's rules over stand-ins, so that they can be tested without a file or a socket.
// `io` offers:
//   read(buffer) -> Result<size_t>    one read at the file's position (platform::read_some);
//   seek(offset) -> Result<void>      sets the file's position (platform::seek_to);
//   send_now(bytes) -> Result<size_t> one send that never waits, 0 without room (Connection::send_now);
//   wait_for_room(optional timeout) -> Result<bool>  false when the time ran out;
//   take_large(size) -> span          a large buffer, empty when none may be had;
//   give_back_large()                 frees the large buffer taken last.
// `count` bytes from `offset` (the file's position) are read and sent in order, each read sent
// whole before the next. The body starts with a heap buffer of copy_buffer_bytes (never more
// than `count`) and waits for room as long as it takes. Once grow_after_bytes have gone out
// without a wait longer than keep_up_time, it reads into a large buffer of up to large_copy_buffer_bytes; a wait of
// stall_time with it gives it back, and the bytes it held unsent are read again from the file
// at their offset into the small buffer, so a file cut meanwhile ends the body where it now ends.
// A failed read or send, or a read that finds nothing (a file cut short), ends the body there.
template <class Io>
void copy_body_with(Io& io, std::uint64_t offset, std::uint64_t count)
{
    if (count == 0) return;
    // On the heap, not the stack: a thread's stack pages are handed back to the system when it
    // ends, so a stack buffer would be faulted in anew by every connection.
    const std::size_t small_size = static_cast<std::size_t>(std::min<std::uint64_t>(count, copy_buffer_bytes));
    std::unique_ptr<std::byte[]> small_storage(new (std::nothrow) std::byte[small_size]);
    if (!small_storage) return; // no memory for the copy: the body ends short, like a failed read
    const std::span<std::byte> small(small_storage.get(), small_size);

    std::span<std::byte> large;
    struct GiveBack {
        Io& io;
        std::span<std::byte>& large;
        ~GiveBack()
        {
            if (!large.empty()) io.give_back_large();
        }
    } give_back{io, large};

    std::uint64_t unwaited = 0; // bytes sent since the client last fell behind
    while (count > 0) {
        if (large.empty() && unwaited >= grow_after_bytes && count > small.size()) {
            large = io.take_large(static_cast<std::size_t>(std::min<std::uint64_t>(count, large_copy_buffer_bytes)));
            if (large.empty()) unwaited = 0; // none to be had: asked again after as much again
        }
        const std::span<std::byte> buffer = large.empty() ? small : large;
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
        Result<std::size_t> got = io.read(buffer.first(wanted));
        if (!got || *got == 0) return;
        std::span<const std::byte> rest = std::span<const std::byte>(buffer).first(*got);
        while (!rest.empty()) {
            Result<std::size_t> sent = io.send_now(rest);
            if (!sent) return;
            if (*sent > 0) {
                rest = rest.subspan(*sent);
                count -= *sent;
                offset += *sent;
                unwaited += *sent;
                continue;
            }
            if (large.empty()) {
                Result<bool> room = io.wait_for_room(keep_up_time);
                if (!room) return;
                if (*room) continue;
                unwaited = 0; // the client has not kept up: as long as it takes, then count again
                room = io.wait_for_room(std::nullopt);
                if (!room) return;
                continue;
            }
            Result<bool> room = io.wait_for_room(stall_time);
            if (!room) return;
            if (!*room) {
                // A stall: the large buffer goes back now, and what it held unsent is read again.
                unwaited = 0;
                io.give_back_large();
                large = {};
                if (!io.seek(offset)) return;
                break;
            }
        }
    }
}

} // namespace ombrix::http
