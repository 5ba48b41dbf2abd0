#include "http/finish.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>

#include "http/limits.hpp"
#include "platform/socket.hpp"

namespace ombrix::http {
namespace {

// Reads and drops what the peer of `socket` sends until its end, a failure, drain_time or
// drain_bytes, whichever comes first.
void drain_here(const platform::Socket& socket) noexcept
{
    using std::chrono::milliseconds;
    std::array<std::byte, receive_buffer_bytes> buffer;
    const auto deadline = std::chrono::steady_clock::now() + drain_time;
    for (std::size_t left = drain_bytes; left > 0;) {
        const auto wait = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (wait <= milliseconds::zero()) return;
        Result<std::size_t> received =
            platform::receive_some_within(socket, std::span(buffer).first(std::min(left, buffer.size())), wait);
        if (!received || *received == 0) return; // the peer's end, the time is up, or a failure
        left -= *received;
    }
}

} // namespace

void finish(Connection& connection, Closer* closer) noexcept
{
    const bool answered = connection.answered();
    Slot slot = connection.release_slot();
    platform::Socket socket = connection.release_socket();
    if (answered && platform::shutdown_sending(socket)) {
        if (closer != nullptr) {
            slot.leave(); // the closer bounds what it holds itself
            if (closer->take(socket, drain_time, drain_bytes)) return;
        }
        slot.draining(); // a newcomer at the bound may cut the drain short
        drain_here(socket);
    }
    slot.leave(); // before the socket closes, so that a cut never reaches a reused handle
}

void finish(Connection& connection) noexcept { finish(connection, process_closer()); }

} // namespace ombrix::http
