#include "join/order.h"

#include <algorithm>

#include "engine/fork_join.h"
#include "join/stop.h"

namespace tavok::join {

Overlaps putInOrder(const Sides& sides, std::vector<FoundPairs>& strips, std::atomic<size_t>* perFirst,
                    int shares, const ThreadSource& source, const std::atomic<bool>* stop)
{
    const size_t firsts = sides.count(0);
    Overlaps o;
    // Where each i's pairs begin; the counts become where the next goes.
    size_t total = 0;
    for (size_t i = 0; i < firsts; ++i) {
        const size_t n = perFirst[i].load(std::memory_order_relaxed);
        perFirst[i].store(total, std::memory_order_relaxed);
        total += n;
    }
    o.count = total;
    o.second = Buffer<std::ptrdiff_t>(total);
    std::ptrdiff_t* const second = o.second.get();
    forkJoin(static_cast<int>(strips.size()), [&](int k) {
        FoundPairs& f = strips[static_cast<size_t>(k)];
        for (size_t b = 0; b < f.blocks(); ++b) {
            checkStop(stop);
            const Found* p = f.block(b);
            for (size_t n = f.inBlock(b), at = 0; at < n; ++at) {
                const size_t to = perFirst[p[at].first].fetch_add(1, std::memory_order_relaxed);
                second[to] = static_cast<std::ptrdiff_t>(p[at].second);
            }
            f.free(b);
        }
    }, source);
    strips.clear();

    // Now perFirst[i] is where i's pairs end. Each share sorts and
    // completes the runs that begin in its equal part of the answer.
    o.first = Buffer<std::ptrdiff_t>(total);
    o.areas = Buffer<uint64_t>(total);
    std::ptrdiff_t* const first = o.first.get();
    uint64_t* const areas = o.areas.get();
    const size_t parts = total == 0 ? 1 : std::min<size_t>(static_cast<size_t>(shares), total);
    const auto beginOf = [&](size_t i) { return i == 0 ? 0 : perFirst[i - 1].load(std::memory_order_relaxed); };
    // The first i whose run begins at `at` or later.
    const auto runFrom = [&](size_t at) {
        size_t lo = 0, hi = firsts;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (beginOf(mid) < at)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    const int secondSide = sides.one() ? 0 : 1;
    forkJoin(static_cast<int>(parts), [&](int k) {
        const size_t part = static_cast<size_t>(k);
        const size_t from = part == 0 ? 0 : runFrom(total * part / parts);
        const size_t to = part + 1 == parts ? firsts : runFrom(total * (part + 1) / parts);
        for (size_t i = from; i < to; ++i) {
            if (i % 4096 == 0)
                checkStop(stop);
            const size_t begin = beginOf(i), end = perFirst[i].load(std::memory_order_relaxed);
            std::sort(second + begin, second + end);
            const int32_t* a = sides.box(static_cast<Tag>(i));
            for (size_t at = begin; at < end; ++at) {
                first[at] = static_cast<std::ptrdiff_t>(i);
                const Tag t = static_cast<Tag>(second[at]) | (secondSide == 1 ? sideBit : 0);
                areas[at] = pairArea(a, sides.box(t));
            }
        }
    }, source);
    return o;
}

}  // namespace tavok::join
