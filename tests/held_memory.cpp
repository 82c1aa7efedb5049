// operator new and delete over malloc, each block with its size before it,
// counting the bytes held and the most held at once. The counts are the
// process's, as the operators are.

#include "held_memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> held{0}, most{0};

// Room for the size, kept so that what follows it is aligned for any type.
constexpr size_t header = alignof(std::max_align_t);

void* take(size_t n)
{
    void* p = n <= SIZE_MAX - header ? std::malloc(header + n) : nullptr;
    if (p == nullptr)
        return nullptr;
    *static_cast<size_t*>(p) = n;
    const size_t now = held.fetch_add(n) + n;
    for (size_t m = most.load(); m < now && !most.compare_exchange_weak(m, now);) {
    }
    return static_cast<char*>(p) + header;
}

void give(void* p)
{
    if (p == nullptr)
        return;
    void* block = static_cast<char*>(p) - header;
    held.fetch_sub(*static_cast<size_t*>(block));
    std::free(block);
}

void* takeOrThrow(size_t n)
{
    if (void* p = take(n))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t n) { return takeOrThrow(n); }
void* operator new[](size_t n) { return takeOrThrow(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return take(n); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, size_t) noexcept { give(p); }
void operator delete[](void* p, size_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }

namespace tavok {

HeldMemory::HeldMemory() : before_(held.load())
{
    most.store(before_);
}

size_t HeldMemory::peak() const { return most.load() - before_; }

}  // namespace tavok
