#include "join/order.h"

#include <algorithm>

#include "engine/fork_join.h"
#include "join/prefetch.h"
#include "join/stop.h"

namespace tavok::join {

size_t placeRuns(std::atomic<size_t>* perFirst, size_t firsts)
{
    size_t total = 0;
    for (size_t i = 0; i < firsts; ++i) {
        const size_t n = perFirst[i].load(std::memory_order_relaxed);
        perFirst[i].store(total, std::memory_order_relaxed);
        total += n;
    }
    return total;
}

void putInOrder(const Sides& sides, Overlaps& o, const std::atomic<size_t>* perFirst, int shares,
                const ThreadSource& source, const std::atomic<bool>* stop)
{
    const size_t firsts = sides.count(0);
    const size_t total = o.count;
    std::ptrdiff_t* const second = o.second.get();
    // perFirst[i] is where i's pairs end. Each share sorts and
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
            std::fill(first + begin, first + end, static_cast<std::ptrdiff_t>(i));
        }
        // The second boxes lie in no order in memory: each is asked for a
        // few pairs ahead.
        const size_t begin = beginOf(from), end = to == 0 ? 0 : perFirst[to - 1].load(std::memory_order_relaxed);
        const auto boxOf = [&](size_t at) {
            return sides.box(static_cast<Tag>(second[at]) | (secondSide == 1 ? sideBit : 0));
        };
        for (size_t at = begin; at < end; ++at) {
            if (at + ahead < end)
                prefetch(boxOf(at + ahead));
            areas[at] = pairArea(sides.box(static_cast<Tag>(first[at])), boxOf(at));
        }
    }, source);
}

}  // namespace tavok::join
