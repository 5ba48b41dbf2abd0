/*
 * Carries a connection's bytes: receive() refills one buffer on each call, and the send methods
 * pass an answer to the socket. send() and send_now() share send_failure_, so once either fails,
 * both refuse to send more.
 */
#include "http/connection.hpp"

#include <utility>

#include "http/limits.hpp"

namespace ombrix::http {

// The buffer starts uninitialised; only the part that receive() returns may be read.
Connection::Connection(platform::Socket socket, Slot slot)
    : socket_(std::move(socket)), slot_(std::move(slot)),
      receive_buffer_(std::make_unique_for_overwrite<char[]>(receive_buffer_bytes))
{
}

// Members end in reverse order: the slot leaves before the socket closes.
Connection::~Connection() = default;

Result<std::span<const char>> Connection::receive()
{
    Result<std::size_t> received =
        platform::receive_some(socket_, std::as_writable_bytes(std::span(receive_buffer_.get(), receive_buffer_bytes)));
    if (!received) return std::unexpected(received.error());
    return std::span<const char>(receive_buffer_.get(), *received);
}

bool Connection::send(std::span<const std::byte> bytes)
{
    if (send_failure_) return false;
    Result<void> sent =
        send_all_with([&](std::span<const std::byte> rest) { return platform::send_some(socket_, rest); }, bytes);
    if (!sent) send_failure_ = sent.error();
    else if (!bytes.empty()) sent_ = true;
    return !send_failure_;
}

Result<std::size_t> Connection::send_now(std::span<const std::byte> bytes)
{
    if (send_failure_) return std::unexpected(send_failure_);
    if (!ready_to_send_now_) {
        // Runs before the first send_now() only. A failure here counts as a failed send and blocks
        // later ones.
        if (Result<void> ready = platform::prepare_sends_now(socket_); !ready) {
            send_failure_ = ready.error();
            return std::unexpected(send_failure_);
        }
        ready_to_send_now_ = true;
    }
    Result<std::size_t> sent = platform::send_some_now(socket_, bytes);
    // Accepting only part of the bytes is no failure; the caller must send the rest, going by the
    // returned count.
    if (!sent) send_failure_ = sent.error();
    else if (*sent > 0) sent_ = true;
    return sent;
}

// A failure here is only returned, not kept in send_failure_, so it does not block later sends.
Result<bool> Connection::wait_for_room(std::optional<std::chrono::milliseconds> timeout)
{
    return platform::wait_for_room(socket_, timeout);
}

bool Connection::send(std::string_view text) { return send(std::as_bytes(std::span(text.data(), text.size()))); }

} // namespace ombrix::http
