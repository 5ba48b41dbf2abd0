/*
 * Moves one connection's bytes through its held socket, telling the slot when it waits for input
 * and when a send makes progress. Receives reuse one buffer allocated at construction. Both ways
 * of sending share one stored error: the first failure stops later sends, while wait_for_room
 * neither reads nor sets it.
 */
#include "http/connection/connection.hpp"

#include <chrono>
#include <system_error>
#include <utility>

#include "http/limits.hpp"

namespace ombrix::http {

Connection::Connection(platform::Socket socket, Slot slot)
    : held_(std::move(socket), std::move(slot)),
      receive_buffer_(std::make_unique_for_overwrite<char[]>(receive_buffer_bytes))
{
}

Connection::Connection(HeldSocket held)
    : held_(std::move(held)), receive_buffer_(std::make_unique_for_overwrite<char[]>(receive_buffer_bytes))
{
}

Result<std::span<const char>> Connection::receive()
{
    const auto buffer = std::as_writable_bytes(std::span(receive_buffer_.get(), receive_buffer_bytes));
    // What has come is taken first: a connection whose request is already here is never cut.
    Result<std::size_t> received =
        platform::receive_some_within(held_.socket(), buffer, std::chrono::milliseconds::zero());
    // Timing out on a zero wait shows that nothing is unread, so only then is the slot marked,
    // just around the blocking receive. Other failures go straight to the return.
    if (!received && received.error() == std::errc::timed_out) {
        held_.slot().awaiting_head(true);
        received = platform::receive_some(held_.socket(), buffer);
        held_.slot().awaiting_head(false);
    }
    if (!received) return std::unexpected(received.error());
    return std::span<const char>(receive_buffer_.get(), *received);
}

bool Connection::send(std::span<const std::byte> bytes)
{
    if (send_failure_) return false;
    Result<void> sent = send_all_with(
        [&](std::span<const std::byte> rest) {
            Result<std::size_t> taken = platform::send_some(held_.socket(), rest);
            // Noted per partial send, so a long answer taken in small pieces keeps renewing its
            // progress time.
            if (taken && *taken > 0) held_.slot().sent_some();
            return taken;
        },
        bytes);
    // An empty send succeeds without setting sent_: on its own it leaves answered() false, and
    // end_connection closes without draining.
    if (!sent) send_failure_ = sent.error();
    else if (!bytes.empty()) sent_ = true;
    return !send_failure_;
}

Result<std::size_t> Connection::send_now(std::span<const std::byte> bytes)
{
    if (send_failure_) return std::unexpected(send_failure_);
    if (!ready_to_send_now_) {
        if (Result<void> ready = platform::prepare_sends_now(held_.socket()); !ready) {
            send_failure_ = ready.error();
            return std::unexpected(send_failure_);
        }
        ready_to_send_now_ = true;
    }
    Result<std::size_t> sent = platform::send_some_now(held_.socket(), bytes);
    // Taking 0 bytes is neither failure nor progress: sent_ and the slot's time stay unchanged,
    // and a later call may still send.
    if (!sent) send_failure_ = sent.error();
    else if (*sent > 0) {
        sent_ = true;
        held_.slot().sent_some();
    }
    return sent;
}

Result<bool> Connection::wait_for_room(std::optional<std::chrono::milliseconds> timeout)
{
    return platform::wait_for_room(held_.socket(), timeout);
}

bool Connection::send(std::string_view text) { return send(std::as_bytes(std::span(text.data(), text.size()))); }

} // namespace ombrix::http
