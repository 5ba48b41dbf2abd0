#include "http/connection.hpp"

#include <algorithm>
#include <utility>

#include "platform/closer.hpp"

namespace ombrix::http {

Connection::Connection(platform::Socket socket, Slot slot)
    : socket_(std::move(socket)), slot_(std::move(slot)),
      receive_buffer_(std::make_unique_for_overwrite<char[]>(receive_buffer_bytes))
{
}

Connection::~Connection()
{
    if (sent_ && !send_failure_) drain();
    slot_.leave();
    socket_.close();
}

void Connection::drain() noexcept
{
    using std::chrono::milliseconds;
    if (!platform::shutdown_sending(socket_)) return;
    if (platform::hand_to_closer(socket_, drain_time, drain_bytes)) return;
    const auto deadline = std::chrono::steady_clock::now() + drain_time;
    for (std::size_t left = drain_bytes; left > 0;) {
        const auto wait = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (wait <= milliseconds::zero()) return;
        const std::span<char> buffer(receive_buffer_.get(), std::min(left, receive_buffer_bytes));
        Result<std::size_t> received = platform::receive_some_within(socket_, std::as_writable_bytes(buffer), wait);
        if (!received || *received == 0) return; // the peer's end, the time is up, or a failure
        left -= *received;
    }
}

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
        if (Result<void> ready = platform::prepare_sends_now(socket_); !ready) {
            send_failure_ = ready.error();
            return std::unexpected(send_failure_);
        }
        ready_to_send_now_ = true;
    }
    Result<std::size_t> sent = platform::send_some_now(socket_, bytes);
    if (!sent) send_failure_ = sent.error();
    else if (*sent > 0) sent_ = true;
    return sent;
}

Result<bool> Connection::wait_for_room(std::optional<std::chrono::milliseconds> timeout)
{
    return platform::wait_for_room(socket_, timeout);
}

bool Connection::send(std::string_view text) { return send(std::as_bytes(std::span(text.data(), text.size()))); }

} // namespace ombrix::http
