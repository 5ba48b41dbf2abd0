// The ready set on Linux: epoll, and an eventfd that a wake writes to.

#include "platform/ready_set.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix/errors.hpp"

namespace ombrix::platform {
namespace {

using posix::fail;
using posix::fd_of;

// The event of the wake: no socket's, whose low half is a descriptor and never all ones.
constexpr std::uint64_t wake_data = ~std::uint64_t{0};

// The key fills the high half, where Ready::key reads it back, and the descriptor the low half:
// key 3 with descriptor 7 gives 0x0000000300000007. The cast to 32 unsigned bits keeps a sign
// extension out of the key.
std::uint64_t data_of(int fd, std::uint32_t key) noexcept
{
    return std::uint64_t{key} << 32 | static_cast<std::uint32_t>(fd);
}

int fd_in(std::uint64_t data) noexcept { return static_cast<int>(static_cast<std::uint32_t>(data)); }

int milliseconds_of(std::optional<std::chrono::milliseconds> timeout) noexcept
{
    // -1 makes epoll_wait block with no time limit.
    if (!timeout) return -1;
    // A negative timeout becomes 0, a mere look, since passing it on could mean waiting forever;
    // one beyond INT_MAX is cut to it rather than wrapped.
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout->count(), 0, INT_MAX));
}

// Reading an eventfd sets its counter back to zero, so any number of earlier wakes end as one.
// Left unread, the level-triggered set would go on reporting it.
void take_wake(int wake) noexcept
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wake, &count, sizeof count); // non-blocking: never waits
}

} // namespace

void ReadySetCloser::close(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }

Result<ReadySet> ReadySet::open()
{
    Handle set(::epoll_create1(EPOLL_CLOEXEC));
    if (!set.is_open()) return fail();
    Handle wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.is_open()) return fail();
    epoll_event event{};
    event.events = EPOLLIN;
    // The wake sits in the same set as the sockets, so a single epoll_wait sees both; this value
    // tells them apart.
    event.data.u64 = wake_data;
    if (::epoll_ctl(fd_of(set), EPOLL_CTL_ADD, fd_of(wake), &event) != 0) return fail();
    return ReadySet(std::move(set), std::move(wake));
}

Result<void> ReadySet::watch(const Socket& socket, std::uint32_t key)
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = data_of(fd_of(socket), key);
    if (::epoll_ctl(fd_of(set_), EPOLL_CTL_ADD, fd_of(socket), &event) != 0) return fail();
    return {};
}

void ReadySet::forget(const Socket& socket) noexcept
{
    ::epoll_ctl(fd_of(set_), EPOLL_CTL_DEL, fd_of(socket), nullptr);
}

void ReadySet::forget(const Ready& ready) noexcept
{
    ::epoll_ctl(fd_of(set_), EPOLL_CTL_DEL, fd_in(ready.data_), nullptr);
}

Result<std::size_t> ReadySet::ready_now(std::span<Ready> events)
{
    // One call only: a second would report again, level-triggered, the sockets of the first.
    epoll_event got[ready_now_most];
    const int asked = static_cast<int>(std::min(events.size(), std::size(got)));
    // epoll_wait rejects a maximum of 0 with EINVAL, so an empty span is answered here.
    if (asked == 0) return 0;
    int ready = 0;
    do ready = ::epoll_wait(fd_of(set_), got, asked, 0);
    while (ready < 0 && errno == EINTR);
    if (ready < 0) return fail();
    std::size_t filled = 0;
    for (int i = 0; i < ready; ++i) {
        // The wake uses up one of the places asked for but is not handed on: three events with the
        // wake among them fill two. Once taken here, it no longer ends a later wait.
        if (got[i].data.u64 == wake_data) take_wake(fd_of(wake_));
        else events[filled++].data_ = got[i].data.u64;
    }
    return filled;
}

Result<void> ReadySet::wait(std::optional<std::chrono::milliseconds> timeout)
{
    epoll_event event;
    for (;;) {
        const int ready = ::epoll_wait(fd_of(set_), &event, 1, milliseconds_of(timeout));
        if (ready < 0 && errno == EINTR) continue; // the wait starts over: a wake is not lost
        if (ready < 0) return fail();
        // The counter is drained only when the wake is the event fetched. If a socket came
        // instead, the wake stays pending for the next call. A timeout returns success too, so the
        // caller learns what is ready from ready_now.
        if (ready == 1 && event.data.u64 == wake_data) take_wake(fd_of(wake_));
        return {};
    }
}

void ReadySet::wake() noexcept
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd_of(wake_), &one, sizeof one); // full only after 2^64 - 1
}

Result<std::size_t> receive_some_now(const Socket& socket, std::span<std::byte> buffer)
{
    for (;;) {
        // MSG_DONTWAIT applies to this call alone; the socket's own blocking mode stays as it was.
        const ssize_t received = ::recv(fd_of(socket), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received >= 0) return static_cast<std::size_t>(received);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return std::unexpected(std::make_error_code(std::errc::operation_would_block));
        if (errno == ESHUTDOWN) return 0;
        return fail();
    }
}

} // namespace ombrix::platform
