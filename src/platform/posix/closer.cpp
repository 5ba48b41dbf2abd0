#include "platform/closer.hpp"

#ifdef __linux__

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <new>
#include <queue>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/posix/errors.hpp"
#include "platform/thread.hpp"

namespace ombrix::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct HandedOver {
    int fd;
    std::uint64_t id; // tells a descriptor from a later one with the same number
    Clock::time_point deadline;
    std::size_t bytes;
};

struct Lingering {
    std::uint64_t id;
    std::size_t bytes_left;
};

struct LaterDeadline {
    bool operator()(const HandedOver& a, const HandedOver& b) const noexcept { return a.deadline > b.deadline; }
};

class Closer {
public:
    // The closer of the process, started on first use; null when it could not be, and then
    // tried again on the next use.
    static Closer* instance() noexcept
    {
        static std::atomic<Closer*> started{nullptr};
        static std::mutex starting;
        if (Closer* closer = started.load(std::memory_order_acquire)) return closer;
        std::lock_guard lock(starting);
        Closer* closer = started.load(std::memory_order_relaxed);
        if (!closer) {
            closer = start();
            started.store(closer, std::memory_order_release);
        }
        return closer;
    }

    // True when it took `fd`, which the closer thread then closes in any case; false, leaving it
    // to the caller, when there was no memory to note it.
    bool take(int fd, std::chrono::milliseconds time, std::size_t bytes) noexcept
    {
        bool wake = false;
        try {
            std::lock_guard lock(mutex_);
            incoming_.push_back({fd, ++last_id_, Clock::now() + time, bytes});
            wake = std::exchange(asleep_, false);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Added after the record: an event for it then always finds it. Should this fail, the
        // socket is still closed at its deadline, undrained.
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
        if (wake) {
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
        }
        return true;
    }

private:
    Closer(int epoll, int wake) noexcept : epoll_(epoll), wake_(wake) {}

    static Closer* start() noexcept
    {
        const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (epoll < 0) return nullptr;
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = wake;
        if (wake < 0 || ::epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &event) != 0) {
            if (wake >= 0) ::close(wake);
            ::close(epoll);
            return nullptr;
        }
        // Never freed: the thread runs as long as the process.
        Closer* closer = new (std::nothrow) Closer(epoll, wake);
        if (closer) {
            try {
                if (start_detached_thread([closer]() noexcept { closer->run(); }, thread_stack_bytes)) return closer;
            } catch (const std::bad_alloc&) {
            }
            delete closer;
        }
        ::close(wake);
        ::close(epoll);
        return nullptr;
    }

    static constexpr std::size_t thread_stack_bytes = 256 << 10;
    // Short enough that the sockets of one tick are few: every 20 ms, a busy server's closes
    // came in bursts long enough to show in its answers' slowest percent.
    static constexpr std::chrono::milliseconds tick{2};

    // Looks at the sockets it holds once a tick rather than whenever one of them stirs: the
    // peers' ends then cost one wake-up for all of them, not one each. Without sockets it sleeps
    // until a worker hands one over.
    [[noreturn]] void run() noexcept
    {
        for (;;) {
            if (nothing_held()) {
                epoll_event event;
                ::epoll_wait(epoll_, &event, 1, -1); // what woke it is looked at below
            } else {
                std::this_thread::sleep_for(tick);
            }
            take_incoming();
            for (;;) {
                epoll_event events[256];
                const int ready = ::epoll_wait(epoll_, events, 256, 0);
                for (int i = 0; i < ready; ++i) {
                    if (events[i].data.fd == wake_) {
                        std::uint64_t count;
                        [[maybe_unused]] ssize_t got = ::read(wake_, &count, sizeof count);
                        continue;
                    }
                    drop_what_came(events[i].data.fd);
                }
                if (ready < 256) break;
            }
            close_overdue();
        }
    }

    // True, and then a worker that hands over a socket wakes the closer, when it holds none.
    bool nothing_held()
    {
        if (!lingering_.empty()) return false;
        std::lock_guard lock(mutex_);
        asleep_ = incoming_.empty();
        return asleep_;
    }

    void take_incoming() noexcept
    {
        {
            std::lock_guard lock(mutex_);
            taken_.swap(incoming_);
            asleep_ = false;
        }
        for (const HandedOver& handed : taken_) {
            try {
                lingering_[handed.fd] = {handed.id, handed.bytes};
                deadlines_.push(handed);
            } catch (const std::bad_alloc&) {
                lingering_.erase(handed.fd);
                ::close(handed.fd);
            }
        }
        taken_.clear();
    }

    // Reads and drops what the peer of `fd` has sent; closes it at the peer's end, a failure,
    // or once its allowance is used up.
    void drop_what_came(int fd) noexcept
    {
        const auto found = lingering_.find(fd);
        if (found == lingering_.end()) return;
        std::size_t& left = found->second.bytes_left;
        for (;;) {
            const ssize_t got = ::recv(fd, scratch_, std::min(left, sizeof scratch_), MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) left -= static_cast<std::size_t>(got);
            if (got <= 0 || left == 0) break;
        }
        lingering_.erase(found);
        ::close(fd);
    }

    void close_overdue() noexcept
    {
        const auto now = Clock::now();
        while (!deadlines_.empty() && deadlines_.top().deadline <= now) {
            const HandedOver due = deadlines_.top();
            deadlines_.pop();
            const auto found = lingering_.find(due.fd);
            if (found == lingering_.end() || found->second.id != due.id) continue; // closed already
            lingering_.erase(found);
            ::close(due.fd);
        }
    }

    const int epoll_;
    const int wake_;

    std::mutex mutex_;
    std::vector<HandedOver> incoming_;
    std::uint64_t last_id_ = 0;
    bool asleep_ = false; // the closer waits, holding no socket, for a worker to wake it

    // The closer thread's own.
    std::vector<HandedOver> taken_;
    std::unordered_map<int, Lingering> lingering_;
    std::priority_queue<HandedOver, std::vector<HandedOver>, LaterDeadline> deadlines_;
    char scratch_[8192];
};

} // namespace

void start_closer() noexcept { Closer::instance(); }

bool hand_to_closer(Socket& socket, std::chrono::milliseconds time, std::size_t bytes) noexcept
{
    Closer* closer = Closer::instance();
    if (!closer || !closer->take(posix::fd_of(socket), time, bytes)) return false;
    socket.release();
    return true;
}

} // namespace ombrix::platform

#else

namespace ombrix::platform {

void start_closer() noexcept {}

bool hand_to_closer(Socket&, std::chrono::milliseconds, std::size_t) noexcept { return false; }

} // namespace ombrix::platform

#endif
