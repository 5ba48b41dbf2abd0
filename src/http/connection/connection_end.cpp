#include "http/connection/connection_end.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>

#include "http/connection/closer.hpp"
#include "http/connection/connection.hpp"
#include "http/limits.hpp"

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

// Reads what the peer still sends, within drain_time and drain_bytes: by `closer` when there is
// one and it takes the socket, else here.
void drain(HeldSocket& held, Closer* closer) noexcept
{
    if (closer != nullptr) {
        platform::Socket socket = held.hand_over();
        if (!closer->take(socket, drain_time, drain_bytes)) drain_here(socket); // no memory: here, uncut
        return;
    }
    held.slot().draining();
    drain_here(held.socket());
}

} // namespace

void end_connection(Connection& connection, Closer* closer) noexcept
{
    HeldSocket& held = connection.held_socket();
    if (connection.answered() && platform::shutdown_sending(held.socket())) drain(held, closer);
    held.close();
}

void end_connection(Connection& connection) noexcept { end_connection(connection, process_closer()); }

} // namespace ombrix::http
