#pragma once
// What a new thread runs: a move-only callable of no arguments. A worker's body owns its socket,
// so it cannot be copied, which std::function requires; and std::move_only_function is missing
// from some standard libraries (libc++ 19, as on macOS and the BSDs). This is the small part of
// it that threads need.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace ombrix::platform {

class ThreadBody {
public:
    // An empty body, which must not be called.
    ThreadBody() noexcept = default;

    // Takes `callable` (moved in, or copied from an lvalue). Throws std::bad_alloc, as
    // std::move_only_function may, when there is no memory to hold it.
    template <class Callable>
        requires(!std::is_same_v<std::remove_cvref_t<Callable>, ThreadBody> &&
                 std::is_invocable_v<std::decay_t<Callable>&>)
    ThreadBody(Callable&& callable) // not explicit: a lambda passes where a body is asked for
        : held_(std::make_unique<Holder<std::decay_t<Callable>>>(std::forward<Callable>(callable)))
    {
    }

    // Moves leave the source empty; copies do not exist.
    ThreadBody(ThreadBody&&) noexcept = default;
    ThreadBody& operator=(ThreadBody&&) noexcept = default;
    ThreadBody(const ThreadBody&) = delete;
    ThreadBody& operator=(const ThreadBody&) = delete;
    ~ThreadBody() = default;

    // Whether it holds a callable.
    explicit operator bool() const noexcept { return held_ != nullptr; }

    // Calls the held callable; the body must not be empty. What it holds lives until the body
    // is destroyed.
    void operator()() { held_->run(); }

private:
    struct Runnable {
        virtual ~Runnable() = default;
        virtual void run() = 0;
    };

    template <class Callable>
    struct Holder final : Runnable {
        template <class Argument>
            requires(!std::is_same_v<std::remove_cvref_t<Argument>, Holder>)
        explicit Holder(Argument&& argument) : callable(std::forward<Argument>(argument))
        {
        }
        void run() override { std::invoke(callable); }
        Callable callable;
    };

    std::unique_ptr<Runnable> held_;
};

} // namespace ombrix::platform
