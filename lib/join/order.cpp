#include "join/order.h"

#include <algorithm>
#include <numeric>

#include "engine/parts.h"
#include "engine/team.h"
#include "join/prefetch.h"
#include "join/stop.h"
#include "tavok/rules.h"

namespace tavok::join {

namespace {

constexpr size_t piecesAShare = 8;

// Sorts one i's run of j's, which are all different: where they lie close
// together (one box over much of the other set, or over boxes given side
// by side), by marking each in a bitmap of their span and reading them off
// in order, in time of the run's length; otherwise by comparison.
void sortRun(std::ptrdiff_t* begin, std::ptrdiff_t* end, std::vector<uint64_t>& bits)
{
    if (begin == end)
        return;
    const auto [low, high] = std::minmax_element(begin, end);
    const std::ptrdiff_t from = *low;
    const size_t words = static_cast<size_t>(*high - from) / 64 + 1;
    if (words > static_cast<size_t>(end - begin)) {
        std::sort(begin, end);
        return;
    }
    bits.assign(words, 0);
    for (const std::ptrdiff_t* p = begin; p < end; ++p) {
        const size_t at = static_cast<size_t>(*p - from);
        bits[at / 64] |= uint64_t{1} << (at % 64);
    }
    std::ptrdiff_t* out = begin;
    for (size_t w = 0; w < words; ++w)
        for (uint64_t word = bits[w]; word != 0; word &= word - 1)
            *out++ = from + static_cast<std::ptrdiff_t>(w * 64 + static_cast<size_t>(lowestBit(word)));
}

}  // namespace

size_t placeRuns(std::atomic<size_t>* perFirst, size_t firsts, size_t parts, Team& team)
{
    // Each share adds up the counts of its part of the i's, then, from the
    // sum of the parts before it, gives each of its i's where its run
    // ends.
    std::vector<size_t> before(parts + 1);
    const auto part = [&](int k, const auto& each) {
        for (size_t i = partStart(firsts, k, parts), end = partStart(firsts, k + 1, parts); i < end; ++i)
            each(i);
    };
    team.forkJoin(static_cast<int>(parts), [&](int k) {
        size_t sum = 0;
        part(k, [&](size_t i) { sum += perFirst[i].load(std::memory_order_relaxed); });
        before[static_cast<size_t>(k) + 1] = sum;
    });
    std::partial_sum(before.begin(), before.end(), before.begin());
    team.forkJoin(static_cast<int>(parts), [&](int k) {
        size_t total = before[static_cast<size_t>(k)];
        part(k, [&](size_t i) {
            total += perFirst[i].load(std::memory_order_relaxed);
            perFirst[i].store(total, std::memory_order_relaxed);
        });
    });
    return before[parts];
}

void putInOrder(const Sides& sides, Overlaps& o, const std::atomic<size_t>* perFirst, int shares,
                Team& team, const std::atomic<bool>* stop)
{
    const size_t firsts = sides.count(0);
    const size_t total = o.count;
    std::ptrdiff_t* const second = o.second.get();
    // perFirst[i] is where i's pairs end. Each piece of the answer, of
    // equal parts, sorts and completes the runs that begin in it.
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
    // More pieces than threads, each taken by the next thread free: a
    // thread that runs slower, on a processor it shares, holds up no more
    // than a piece.
    const size_t pieces = std::min<size_t>(parts * piecesAShare, total);
    std::atomic<size_t> next{0};
    team.forkJoin(static_cast<int>(parts), [&](int) {
        std::vector<uint64_t> bits;
        for (size_t piece; (piece = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
            const size_t from = piece == 0 ? 0 : runFrom(partStart(total, piece, pieces));
            const size_t to = piece + 1 == pieces ? firsts : runFrom(partStart(total, piece + 1, pieces));
            for (size_t i = from; i < to; ++i) {
                if (i % 4096 == 0)
                    checkStop(stop);
                const size_t begin = beginOf(i), end = perFirst[i].load(std::memory_order_relaxed);
                sortRun(second + begin, second + end, bits);
                std::fill(first + begin, first + end, static_cast<std::ptrdiff_t>(i));
            }
            // The second boxes lie in no order in memory: each is asked for
            // a few pairs ahead. Every piece ends past i = 0, whose run
            // begins where the first piece does.
            const size_t begin = beginOf(from), end = perFirst[to - 1].load(std::memory_order_relaxed);
            const auto boxOf = [&](size_t at) {
                return sides.box(static_cast<Tag>(second[at]) | (secondSide == 1 ? sideBit : 0));
            };
            for (size_t at = begin; at < end; ++at) {
                if (at + ahead < end)
                    prefetch(boxOf(at + ahead));
                areas[at] = pairArea(sides.box(static_cast<Tag>(first[at])), boxOf(at));
            }
        }
    });
}

}  // namespace tavok::join
