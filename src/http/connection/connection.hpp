#pragma once
// One accepted connection: its socket, its receive buffer, its send state and its end.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "http/connection/connection_end.hpp"
#include "http/connection/connection_slots.hpp"
#include "http/connection/http_error.hpp"
#include "platform/socket.hpp"
#include "result.hpp"

namespace ombrix::http {

// The send loop through which every byte of an answer passes: hands `bytes` to `send_some` until
// all are accepted. A failure of a call ends it at once, unretried; a call that accepts nothing
// ends it with HttpError::zero_bytes_written. An empty buffer makes no call at all.
template <class SendSome>
Result<void> send_all_with(SendSome&& send_some, std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        Result<std::size_t> sent = send_some(bytes);
        if (!sent) return std::unexpected(sent.error());
        if (*sent == 0) return std::unexpected(make_error_code(HttpError::zero_bytes_written));
        bytes = bytes.subspan(*sent);
    }
    return {};
}

// Owns the accepted socket for the whole of a request and its answer. Every byte of the request
// is received through it and every byte of the answer sent through it. Neither copied nor moved:
// the line reader holds on to it.
class Connection {
public:
    // `slot` is the connection's among the held ones (none: never cut). On a path that
    // never reaches end_connection there is no answer to save: the socket closes at once.
    explicit Connection(platform::Socket socket, Slot slot = {});
    // The same for a socket already held with its slot.
    explicit Connection(HeldSocket held);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // To be called once the request head has been read, before anything is sent: from then on
    // the connection is cut only as a stalled body. False when it was cut while it waited: then
    // it gets no answer.
    bool begin_answer() { return held_.slot().begin_answer(); }

    // One receive of the request head into the connection's buffer. Returns the bytes received,
    // valid until the next receive; none at the end of the stream (which includes a receiving
    // side shut down). Only while it waits with nothing unread may the connection be cut.
    Result<std::span<const char>> receive();

    // Sends every byte of `bytes` (send_all_with over the socket), unless an earlier send on this
    // connection failed: then it sends nothing, so an answer cut short stays cut. Returns false
    // once any send has failed.
    bool send(std::span<const std::byte> bytes);
    bool send(std::string_view text);

    // One send of some of `bytes` that never waits for room (platform::send_some_now): how many
    // were taken, 0 when the socket's buffer was full. Fails, sending nothing, once any send on
    // the connection has failed, and a failure here counts as a failed send.
    Result<std::size_t> send_now(std::span<const std::byte> bytes);

    // Waits for room to send (platform::wait_for_room): false when `timeout` ran out first.
    Result<bool> wait_for_room(std::optional<std::chrono::milliseconds> timeout);

    // Why the first failed send failed; empty while every send has gone out whole.
    std::error_code send_failure() const noexcept { return send_failure_; }

    // An answer went out whole: some bytes were sent, and no send failed.
    bool answered() const noexcept { return sent_ && !send_failure_; }

    // The socket and its slot, for end_connection.
    HeldSocket& held_socket() noexcept { return held_; }

private:
    HeldSocket held_;
    std::unique_ptr<char[]> receive_buffer_;
    std::error_code send_failure_;
    bool sent_ = false;              // some bytes of an answer have gone out
    bool ready_to_send_now_ = false; // platform::prepare_sends_now done
};

} // namespace ombrix::http
