#pragma once
// The copy of a body from its file to the connection.
//
// Every byte goes through a buffer of this program's own, never handed to the system as the
// file's pages: what the client gets is what the file held when each chunk was read, never bytes
// written (or zeros left by a cut) after that. The caps the copy keeps to are in limits.hpp.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "http/connection/connection.hpp"
#include "http/limits.hpp"
#include "platform/file.hpp"
#include "result.hpp"

namespace ombrix::http {

// Sends `head`, then `count` bytes from the file's position, which is `offset`. A body of at
// most copy_buffer_bytes is read first and goes out in one send with its head; a larger one
// follows its head through copy_body_with over the connection. A failed send of the head ends
// the answer there; a body cut short (a failed read or send, a file that shrank) ends quietly.
// Closes neither the file nor the connection.
void send_head_and_body(Connection& connection, std::string_view head, const platform::File& file, std::uint64_t offset,
                        std::uint64_t count);

// How the sending of one chunk ended, and how many of its bytes went out.
struct ChunkSent {
    enum class End : std::uint8_t { whole, stalled, failed } end;
    std::size_t bytes;
};

// Sends all of `chunk` with sends that never wait, waiting for room between them, and adds what
// goes out to `unwaited`. With the small buffer a wait longer than keep_up_time sets `unwaited`
// to 0 and waits on for as long as it takes; with the large buffer a wait of stall_time ends the
// chunk as a stall.
template <class Io>
ChunkSent send_chunk(Io& io, std::span<const std::byte> chunk, bool large, std::uint64_t& unwaited)
{
    std::size_t sent = 0;
    while (sent < chunk.size()) {
        Result<std::size_t> taken = io.send_now(chunk.subspan(sent));
        if (!taken) return {ChunkSent::End::failed, sent};
        sent += *taken;
        unwaited += *taken;
        if (*taken > 0) continue;
        Result<bool> room = io.wait_for_room(large ? stall_time : keep_up_time);
        if (!room) return {ChunkSent::End::failed, sent};
        if (*room) continue;
        if (large) return {ChunkSent::End::stalled, sent};
        unwaited = 0; // the client has not kept up: wait as long as it takes, then count again
        if (!io.wait_for_room(std::nullopt)) return {ChunkSent::End::failed, sent};
    }
    return {ChunkSent::End::whole, sent};
}

// The rules of a body's copy over stand-ins, so that they can be tested without a file or a
// socket. `io` offers:
//   read(buffer) -> Result<size_t>    one read at the file's position (platform::read_some);
//   seek(offset) -> Result<void>      sets the file's position (platform::seek_to);
//   send_now(bytes) -> Result<size_t> one send that never waits, 0 without room (Connection::send_now);
//   wait_for_room(optional timeout) -> Result<bool>  false when the time ran out;
//   take_large(size) -> span          a large buffer, empty when none may be had;
//   give_back_large()                 frees the large buffer taken last.
// `count` bytes from `offset` (the file's position) are read and sent in order, each read sent
// whole before the next. The body starts with a heap buffer of copy_buffer_bytes (never more
// than `count`). Once grow_after_bytes have gone out without a wait longer than keep_up_time, it
// reads into a large buffer of up to large_copy_buffer_bytes, which goes out a piece at a time
// within the connection's unsent cap (unsent_cap_bytes, never lifted: what is queued in the
// kernel stays there when the client stops). A wait of stall_time with it is a stall: the
// buffer goes back, and the bytes it held unsent are read again from the file at their offset
// into the small buffer, so a file cut meanwhile ends the body where it now ends. A failed read or send, or a read that
// finds nothing (a file cut short), ends the body there.
template <class Io>
void copy_body_with(Io& io, std::uint64_t offset, std::uint64_t count)
{
    if (count == 0) return;
    // On the heap, not the stack: a thread's stack pages are handed back to the system when it
    // ends, so a stack buffer would be faulted in anew by every connection.
    const std::size_t small_size = static_cast<std::size_t>(std::min<std::uint64_t>(count, copy_buffer_bytes));
    const std::unique_ptr<std::byte[]> small(new (std::nothrow) std::byte[small_size]);
    if (!small) return; // no memory for the copy: the body ends short, like a failed read

    std::span<std::byte> large; // empty while the body has none
    std::uint64_t unwaited = 0; // bytes sent since the client last fell behind
    while (count > 0) {
        if (large.empty() && unwaited >= grow_after_bytes && count > small_size) {
            large = io.take_large(static_cast<std::size_t>(std::min<std::uint64_t>(count, large_copy_buffer_bytes)));
            if (large.empty()) unwaited = 0; // none to be had: asked again after as much again
        }
        const std::span<std::byte> buffer = large.empty() ? std::span(small.get(), small_size) : large;
        Result<std::size_t> got =
            io.read(buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()))));
        if (!got || *got == 0) break;
        const ChunkSent sent = send_chunk(io, buffer.first(*got), !large.empty(), unwaited);
        count -= sent.bytes;
        offset += sent.bytes;
        if (sent.end == ChunkSent::End::failed) break;
        if (sent.end == ChunkSent::End::stalled) {
            // The large buffer goes back now, and what it held unsent is read again.
            unwaited = 0;
            io.give_back_large();
            large = {};
            if (!io.seek(offset)) break;
        }
    }
    if (!large.empty()) io.give_back_large();
}

} // namespace ombrix::http
