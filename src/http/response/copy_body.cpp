#include "http/response/copy_body.hpp"

#include <cstring>
#include <utility>

#include "http/response/large_buffer_budget.hpp"
#include "platform/pages.hpp"

namespace ombrix::http {

namespace {

LargeBufferBudget large_buffer_budget(large_buffer_budget_bytes);

// copy_body_with's stand-ins made real: the file, the connection, and large buffers in pages of
// their own, so that a freed one lowers the process's memory at once.
struct SocketCopy {
    Connection& connection;
    const platform::File& file;
    platform::Pages large{};

    Result<std::size_t> read(std::span<std::byte> buffer) { return platform::read_some(file, buffer); }
    Result<void> seek(std::uint64_t offset) { return platform::seek_to(file, offset); }
    Result<std::size_t> send_now(std::span<const std::byte> bytes) { return connection.send_now(bytes); }
    Result<bool> wait_for_room(std::optional<std::chrono::milliseconds> timeout)
    {
        return connection.wait_for_room(timeout);
    }
    std::span<std::byte> take_large(std::size_t size)
    {
        if (!large_buffer_budget.take(size)) return {};
        Result<platform::Pages> pages = platform::map_pages(size);
        if (!pages) {
            large_buffer_budget.give_back(size);
            return {};
        }
        large = std::move(*pages);
        return large.bytes().first(size);
    }
    void give_back_large()
    {
        large_buffer_budget.give_back(large.bytes().size());
        large = {};
    }
};

} // namespace

void send_head_and_body(Connection& connection, std::string_view head, const platform::File& file, std::uint64_t offset,
                        std::uint64_t count)
{
    // A small body and its head in one send: one call, and one wake-up of the client. A read that
    // finds less (a file cut short) sends the head and what it found.
    if (count <= copy_buffer_bytes) {
        const std::size_t body_size = static_cast<std::size_t>(count);
        const std::unique_ptr<std::byte[]> answer(new (std::nothrow) std::byte[head.size() + body_size]);
        if (answer) {
            std::memcpy(answer.get(), head.data(), head.size());
            const std::span<std::byte> body(answer.get() + head.size(), body_size);
            std::size_t filled = 0;
            while (filled < body_size) {
                Result<std::size_t> got = platform::read_some(file, body.subspan(filled));
                if (!got || *got == 0) break;
                filled += *got;
            }
            connection.send(std::span<const std::byte>(answer.get(), head.size() + filled));
            return;
        }
    }
    if (!connection.send(head)) return;
    SocketCopy copy{connection, file};
    copy_body_with(copy, offset, count);
}

} // namespace ombrix::http
