#include "join/strips.h"

#include <algorithm>

#include "engine/fork_join.h"
#include "join/radix.h"

namespace tavok::join {

namespace {

// The x1 of every start, in order.
std::vector<uint64_t> sortedEnds(const Starts& starts, size_t shares, const ThreadSource& source)
{
    const size_t n = starts.x1.size();
    std::vector<uint64_t> ends(n);
    forkJoin(static_cast<int>(shares), [&](int s) {
        for (size_t p = n * s / shares; p < n * (s + 1) / shares; ++p)
            ends[p] = uint64_t{orderKey(starts.x1[p])} << 32;
    }, source);
    sortByUpperHalf(ends, shares, source);
    return ends;
}

}  // namespace

std::vector<Strip> cutStrips(const Sides& sides, const Starts& starts, size_t threads, size_t size,
                             const ThreadSource& source)
{
    const size_t n = starts.tags.size();
    const size_t parts = std::min(n, threads);
    std::vector<Strip> strips;
    // How many boxes are active just before start p: those begun before
    // it, less those ended at or before its x (none of which can begin at
    // or after it).
    const std::vector<uint64_t> ends = size < n / parts ? sortedEnds(starts, threads, source) : std::vector<uint64_t>();
    const auto activeAt = [&](size_t p) {
        const uint64_t x = uint64_t{orderKey(sides.x0(starts.tags[p]))} << 32;
        return p - static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), x) - ends.begin());
    };
    for (size_t t = 0; t < parts; ++t) {
        const size_t from = n * t / parts, to = n * (t + 1) / parts;
        size_t begin = from;
        if (!ends.empty())
            for (size_t p = from + size; p + size / 2 < to; p += size)
                if (activeAt(p) <= size) {
                    strips.push_back({begin, p});
                    begin = p;
                }
        strips.push_back({begin, to});
    }
    return strips;
}

std::vector<int32_t> largestEnds(const Starts& starts)
{
    std::vector<int32_t> largest((starts.x1.size() + edgeBlock - 1) / edgeBlock, INT32_MIN);
    for (size_t p = 0; p < starts.x1.size(); ++p)
        largest[p / edgeBlock] = std::max(largest[p / edgeBlock], starts.x1[p]);
    return largest;
}

}  // namespace tavok::join
