#pragma once
// Memory taken from the system in whole pages and handed straight back to it when freed.

#include <cstddef>
#include <span>

#include "result.hpp"

namespace ombrix::platform {

// An owned block of pages; gives them back to the system when it ends. Movable, not copyable.
// Unlike a heap block, freeing it lowers the process's memory at once: an allocator may keep a
// large freed block, or serve the next one from its heap, where it lingers.
class Pages {
public:
    Pages() noexcept = default;
    Pages(Pages&& other) noexcept : data_(other.data_), size_(other.size_)
    {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    Pages& operator=(Pages&& other) noexcept
    {
        if (this != &other) {
            release();
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    ~Pages() { release(); }

    std::span<std::byte> bytes() const noexcept { return {data_, size_}; }

private:
    friend Result<Pages> map_pages(std::size_t size);
    Pages(std::byte* data, std::size_t size) noexcept : data_(data), size_(size) {}
    void release() noexcept;

    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

// At least `size` bytes (more than zero) of fresh zeroed pages, readable and writable; the
// pages are only backed by memory once touched.
Result<Pages> map_pages(std::size_t size);

} // namespace ombrix::platform
