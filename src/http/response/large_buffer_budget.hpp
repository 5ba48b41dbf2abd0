#pragma once
// What all bodies together may hold in large copy buffers at once.

#include <atomic>
#include <cstddef>

namespace ombrix::http {

// A shared allowance of bytes. Many fast clients at once would otherwise hold a large buffer
// each; past the allowance a body keeps its small buffer and streams a little slower.
class LargeBufferBudget {
public:
    explicit constexpr LargeBufferBudget(std::size_t limit) noexcept : limit_(limit) {}
    LargeBufferBudget(const LargeBufferBudget&) = delete;
    LargeBufferBudget& operator=(const LargeBufferBudget&) = delete;

    // Takes `size` bytes of the allowance if that many are left; false, taking nothing, if not.
    bool take(std::size_t size) noexcept
    {
        std::size_t used = used_.load(std::memory_order_relaxed);
        do {
            if (size > limit_ || used > limit_ - size) return false;
        } while (!used_.compare_exchange_weak(used, used + size, std::memory_order_relaxed));
        return true;
    }

    // Hands back `size` bytes taken before.
    void give_back(std::size_t size) noexcept { used_.fetch_sub(size, std::memory_order_relaxed); }

    std::size_t used() const noexcept { return used_.load(std::memory_order_relaxed); }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
};

} // namespace ombrix::http
