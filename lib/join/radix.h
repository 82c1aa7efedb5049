// Sorts 64-bit values by their upper 32 bits, keeping the order of those
// with equal upper bits: a radix sort of two passes of 16 bits, or for a
// few values, which the radix's counts would outweigh, a plain sort (the
// same order where the lower bits rise in the values as given).

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavok::join {

inline void sortByUpperHalf(std::vector<uint64_t>& values)
{
    if (values.size() < (size_t{1} << 16)) {
        std::sort(values.begin(), values.end());
        return;
    }
    std::vector<uint64_t> other(values.size());
    std::vector<size_t> at(size_t{1} << 16);
    for (int shift = 32; shift < 64; shift += 16) {
        std::fill(at.begin(), at.end(), 0);
        for (uint64_t v : values)
            ++at[v >> shift & 0xFFFF];
        size_t sum = 0;
        for (size_t& n : at)
            sum += std::exchange(n, sum);
        for (uint64_t v : values)
            other[at[v >> shift & 0xFFFF]++] = v;
        values.swap(other);
    }
}

// A coordinate as an unsigned key in the same order.
inline uint32_t orderKey(int32_t v) { return static_cast<uint32_t>(v) ^ 0x80000000u; }

}  // namespace tavok::join
