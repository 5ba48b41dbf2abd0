#pragma once
// Sockets the system watches for something to read, and a wake-up another thread can give.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "platform/socket.hpp"
#include "platform/unique_handle.hpp"
#include "result.hpp"

namespace ombrix::platform {

// One watched socket that has something to read, its peer's end or a failure.
class Ready {
public:
    // The key it was watched with.
    std::uint32_t key() const noexcept { return static_cast<std::uint32_t>(data_ >> 32); }

private:
    friend class ReadySet;
    std::uint64_t data_ = 0; // the key, and what the system knows the socket by
};

struct ReadySetCloser {
    static void close(std::intptr_t handle) noexcept;
};

// Watches sockets, level-triggered: a socket is ready for as long as it has something to give.
// Movable, not copyable; closing it forgets every socket. Where the system has no such set
// (Windows, POSIX systems without epoll) it cannot be opened.
class ReadySet {
public:
    // Fails with std::errc::function_not_supported where there is none.
    static Result<ReadySet> open();

    // Watches `socket` until it is forgotten; its events carry `key`.
    Result<void> watch(const Socket& socket, std::uint32_t key);

    // Stops watching `socket`. Done before the socket closes: a copy of its descriptor in
    // another process (a child between fork and exec) would keep it watched.
    void forget(const Socket& socket) noexcept;

    // Stops watching the socket `ready` came from, one its owner no longer knows.
    void forget(const Ready& ready) noexcept;

    // The most sockets one ready_now reports.
    static constexpr std::size_t ready_now_most = 256;

    // What is ready now, without waiting: at most `events.size()` sockets (and ready_now_most),
    // in `events`; fewer when a wake took a place. A socket left unread is reported again.
    Result<std::size_t> ready_now(std::span<Ready> events);

    // Waits until a socket is ready or wake() is called, at most `timeout` (without one, for as
    // long as it takes). Takes no event: ready_now does.
    Result<void> wait(std::optional<std::chrono::milliseconds> timeout);

    // Ends a wait, now or the next one; from any thread.
    void wake() noexcept;

private:
    using Handle = UniqueHandle<ReadySetCloser>;
    ReadySet(Handle set, Handle wake) noexcept : set_(std::move(set)), wake_(std::move(wake)) {}

    Handle set_;
    Handle wake_;
};

// One receive as receive_some that never waits: fails with std::errc::operation_would_block
// when nothing has come. For the sockets a ReadySet watches; fails as ReadySet::open does where
// there is none.
Result<std::size_t> receive_some_now(const Socket& socket, std::span<std::byte> buffer);

} // namespace ombrix::platform
