#pragma once
// The end of answered connections, waited for by one thread for all of them: on Linux, the way
// end_connection (http/connection_end.hpp) drains.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <unordered_map>
#include <vector>

#include "http/limits.hpp"
#include "platform/ready_set.hpp"
#include "platform/socket.hpp"
#include "result.hpp"

namespace ombrix::http {

// Holds sockets handed over by workers, reading and dropping what each peer still sends, and
// closes each at its peer's end, once its allowance of bytes has come, or at its deadline,
// whichever is first, whatever its peers send and however many come at once; it holds at most
// closer_hold_bound, closing the one nearest its deadline to take in another. A worker that
// waited for this itself would stay awake, holding its thread, for a round trip to a client
// that has its answer. It works in passes (pass()), each bounded, run by run() on one thread.
class Closer {
public:
    using Clock = std::chrono::steady_clock;

    // A closer with a ready set of its own, holding at most `hold_bound` sockets; fails where
    // the system has none (then each worker drains itself) or on a failure to open one.
    static Result<std::unique_ptr<Closer>> open(std::size_t hold_bound = closer_hold_bound);

    explicit Closer(platform::ReadySet ready_set, std::size_t hold_bound = closer_hold_bound);
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    ~Closer(); // closes every socket it still holds

    // From any thread: takes `socket` (left empty) to be closed within `time` from now, after
    // at most `bytes` from its peer, and wakes the closer if it sleeps. False, leaving the
    // socket as it was, when there was no memory to note it.
    bool take(platform::Socket& socket, std::chrono::milliseconds time, std::size_t bytes) noexcept;

    // One pass: takes in the sockets handed over since the last pass, recording each before the
    // system watches it; looks at one batch of at most closer_events_per_pass ready sockets,
    // reading at most closer_read_per_pass bytes from each; closes what is overdue. True when
    // the batch was full: more may be ready, and the next pass should come at once.
    bool pass() noexcept;

    // Passes until stop(): after a full batch at once, else one tick later, else (holding no
    // socket) when a worker hands one over.
    void run() noexcept;

    // From any thread: ends run() after its current pass.
    void stop() noexcept;

private:
    struct HandedOver {
        platform::Socket socket;
        std::uint32_t id; // tells a socket from a later one with the same descriptor number
        Clock::time_point deadline;
        std::size_t bytes;
    };
    struct Held {
        platform::Socket socket;
        std::size_t bytes_left;
    };
    struct Deadline {
        Clock::time_point when;
        std::uint32_t id;
        bool operator>(const Deadline& other) const noexcept { return when > other.when; }
    };

    // One tick, or (holding no socket) until a hand-over or stop().
    void wait_for_next_pass() noexcept;
    // Holds and then watches each socket handed over since the last pass.
    void take_in() noexcept;
    // Reads what came on one ready socket; closes it when it is done; forgets one it does not hold.
    void drop_what_came(const platform::Ready& ready) noexcept;
    // Closes every socket past its deadline.
    void close_overdue() noexcept;
    // Closes the held socket whose deadline comes first: room for one more.
    void close_nearest_deadline() noexcept;
    // Stops watching a held socket, then closes it.
    void close(std::unordered_map<std::uint32_t, Held>::iterator held) noexcept;

    platform::ReadySet ready_set_;
    const std::size_t hold_bound_;
    std::atomic<bool> stopping_{false};

    std::mutex mutex_;
    std::vector<HandedOver> incoming_;
    std::uint32_t last_id_ = 0;
    bool asleep_ = false; // the closer waits, holding no socket, for a worker to wake it

    // The closer thread's own.
    std::vector<HandedOver> taken_;
    std::unordered_map<std::uint32_t, Held> held_;
    std::priority_queue<Deadline, std::vector<Deadline>, std::greater<>> deadlines_;
    std::unique_ptr<std::byte[]> scratch_;
};

// Starts the process's closer on a thread of its own, once, before the first worker. A failure
// leaves none: each worker then drains its own connection (as on systems without a closer).
Result<void> start_closer();

// The process's closer; null before start_closer, or when it could not start.
Closer* process_closer() noexcept;

} // namespace ombrix::http
