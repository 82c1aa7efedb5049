#include "join/order.h"

#include <algorithm>
#include <utility>

#include "engine/fork_join.h"
#include "join/prefetch.h"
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
    // The strips' blocks, taken in turn by the threads.
    std::vector<std::pair<size_t, size_t>> blocks;
    for (size_t s = 0; s < strips.size(); ++s)
        for (size_t b = 0; b < strips[s].blocks(); ++b)
            blocks.emplace_back(s, b);
    std::atomic<size_t> next{0};
    const size_t scatterers = std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(shares), blocks.size()));
    // One thread alone need not lock the counts.
    const bool alone = scatterers == 1;
    forkJoin(static_cast<int>(scatterers), [&](int) {
        for (size_t k; (k = next.fetch_add(1)) < blocks.size();) {
            checkStop(stop);
            FoundPairs& f = strips[blocks[k].first];
            const size_t b = blocks[k].second;
            const Found* p = f.block(b);
            for (size_t n = f.inBlock(b), at = 0; at < n; ++at) {
                std::atomic<size_t>& next = perFirst[p[at].first];
                const size_t to = alone ? next.load(std::memory_order_relaxed) : next.fetch_add(1, std::memory_order_relaxed);
                if (alone)
                    next.store(to + 1, std::memory_order_relaxed);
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
    return o;
}

}  // namespace tavok::join
