/*
 * Binds the send_all_with loop to a real socket: each call offers platform::send_some what is
 * left, and text goes out as its raw bytes.
 */
#include "http/send_all.hpp"

namespace ombrix::http {

Result<void> send_all(const platform::Socket& socket, std::span<const std::byte> bytes)
{
    return send_all_with([&](std::span<const std::byte> rest) { return platform::send_some(socket, rest); }, bytes);
}

Result<void> send_all(const platform::Socket& socket, std::string_view text)
{
    return send_all(socket, std::as_bytes(std::span(text.data(), text.size())));
}

} // namespace ombrix::http
