#pragma once
// An owned system handle that closes itself: movable, not copyable.

#include <cstdint>

namespace ombrix::platform {

// `Closer::close(native)` releases a handle of the kind; it must not fail loudly.
template <class Closer>
class UniqueHandle {
public:
    using Native = std::intptr_t;
    // -1 is "no handle" for descriptors, sockets and handles on every supported system.
    static constexpr Native invalid = -1;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Native handle) noexcept : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) {
            close();
            handle_ = other.release();
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { close(); }

    bool is_open() const noexcept { return handle_ != invalid; }
    Native native() const noexcept { return handle_; }
    Native release() noexcept
    {
        Native handle = handle_;
        handle_ = invalid;
        return handle;
    }
    // Closes the handle, if open; a failure of the close is dropped.
    void close() noexcept
    {
        if (is_open()) Closer::close(release());
    }

private:
    Native handle_ = invalid;
};

} // namespace ombrix::platform
