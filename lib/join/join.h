// The overlap join: which pairs of boxes share an area greater than 0, and
// how much. Given boxes A and B, every pair (i, j), A[i] with B[j], whose
// area by tavok's rules is positive, with that area, exact; given A alone,
// every pair i < j within it. The pairs come in order of (i, j), the same
// for any number of threads.
//
// A box is four coordinates in tavok's corner order, x0 y0 x1 y1: its corner
// with the smaller x and the larger y, then the one with the larger x and
// the smaller y. A box given another way has no area and overlaps nothing.
// Boxes are open: two that only touch share no area.
//
// The cost grows with the answer, not with N x M: a sweep over x (boxes.h,
// strip.h), strips of it on threads, and the pairs put in order in memory
// that grows only with the answer (order.h).

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "system/threads.h"
#include "join/buffer.h"

namespace tavok::join {

// Boxes as the caller holds them: `count` rows of four int32, one after the
// other.
struct Boxes {
    const int32_t* coordinates = nullptr;
    size_t count = 0;
};

// The pairs found, as three columns of `count`: the index into A, the index
// into B (or into A again, for one set) and the area.
struct Overlaps {
    size_t count = 0;
    Buffer<std::ptrdiff_t> first, second;
    Buffer<uint64_t> areas;
};

struct Settings {
    int threads = 1;
    // About how many starts a strip of the sweep holds; the tests make it
    // small, to cut small sets into many strips.
    size_t stripStarts = 16384;
    // Set by another thread to stop the join, which then throws Stopped
    // soon after; nullptr for none.
    const std::atomic<bool>* stop = nullptr;
    const ThreadSource* source = &systemThreads();
};

// What the join throws once it has been told to stop.
struct Stopped : std::exception {
    const char* what() const noexcept override { return "the join was stopped"; }
};

// The most boxes a set may hold: an index fits in 31 bits.
constexpr size_t mostBoxes = size_t{1} << 31;

// A against B, or with `b` nullptr, A against itself. Throws
// std::length_error for a set of more than mostBoxes, std::bad_alloc where
// memory runs short.
Overlaps overlaps(const Boxes& a, const Boxes* b, const Settings& settings);

}  // namespace tavok::join
