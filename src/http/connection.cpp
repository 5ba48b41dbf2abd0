#include "http/connection.hpp"

#include <utility>

namespace ombrix::http {

Connection::Connection(platform::Socket socket)
    : socket_(std::move(socket)), receive_buffer_(std::make_unique_for_overwrite<char[]>(receive_buffer_bytes))
{
}

Connection::~Connection() { socket_.close(); }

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
    return !send_failure_;
}

bool Connection::send(std::string_view text) { return send(std::as_bytes(std::span(text.data(), text.size()))); }

} // namespace ombrix::http
