// A column of the join's answer, in memory of its own that a caller can
// take over (the Python module hands it to numpy, which frees it with
// std::free): so the answer is made once, where it stays.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace tavok::join {

template <class T>
class Buffer {
public:
    Buffer() = default;
    // Room for `count` values, not set; std::bad_alloc if there is none.
    explicit Buffer(size_t count)
    {
        if (count == 0)
            return;
        data_ = count <= SIZE_MAX / sizeof(T) ? static_cast<T*>(std::malloc(count * sizeof(T))) : nullptr;
        if (data_ == nullptr)
            throw std::bad_alloc();
    }
    Buffer(Buffer&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
    Buffer& operator=(Buffer&& other) noexcept
    {
        std::swap(data_, other.data_);
        return *this;
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(data_); }

    T* get() const { return data_; }
    T& operator[](size_t k) const { return data_[k]; }
    // Gives the memory up to the caller, who frees it with std::free.
    T* release() { return std::exchange(data_, nullptr); }

private:
    T* data_ = nullptr;
};

}  // namespace tavok::join
