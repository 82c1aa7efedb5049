// Sorts 64-bit values by their upper 32 bits, keeping the order of those
// with equal upper bits: a radix sort of two passes of 16 bits, each
// share of the threads counting and then placing its own part of the
// values, in order, so that the sort is stable however many there are; or
// for a few values, which the radix's counts would outweigh, a plain sort
// (the same order where the lower bits rise in the values as given).

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/parts.h"
#include "engine/team.h"

namespace tavok::join {

inline void sortByUpperHalf(std::vector<uint64_t>& values, size_t shares, Team& team)
{
    const size_t n = values.size();
    if (n < (size_t{1} << 16)) {
        std::sort(values.begin(), values.end());
        return;
    }
    constexpr size_t buckets = size_t{1} << 16;
    shares = std::max<size_t>(1, std::min(shares, n >> 15));
    std::vector<uint64_t> other(n);
    std::vector<size_t> at(shares * buckets);
    for (int shift = 32; shift < 64; shift += 16) {
        const auto digit = [shift](uint64_t v) { return static_cast<size_t>(v >> shift) & (buckets - 1); };
        team.forkJoin(static_cast<int>(shares), [&](int k) {
            size_t* const count = at.data() + static_cast<size_t>(k) * buckets;
            std::fill(count, count + buckets, 0);
            for (size_t p = partStart(n, k, shares), end = partStart(n, k + 1, shares); p < end; ++p)
                ++count[digit(values[p])];
        });
        // Each bucket's values from the first share, then the next.
        size_t sum = 0;
        for (size_t b = 0; b < buckets; ++b)
            for (size_t k = 0; k < shares; ++k) {
                const size_t here = at[k * buckets + b];
                at[k * buckets + b] = sum;
                sum += here;
            }
        team.forkJoin(static_cast<int>(shares), [&](int k) {
            size_t* const place = at.data() + static_cast<size_t>(k) * buckets;
            for (size_t p = partStart(n, k, shares), end = partStart(n, k + 1, shares); p < end; ++p)
                other[place[digit(values[p])]++] = values[p];
        });
        values.swap(other);
    }
}

// A coordinate as an unsigned key in the same order.
inline uint32_t orderKey(int32_t v) { return static_cast<uint32_t>(v) ^ 0x80000000u; }

}  // namespace tavok::join
