#include "join/strip.h"

#include <algorithm>
#include <utility>

#include "join/active.h"
#include "join/stop.h"

namespace tavok::join {

void sweepStrip(const Sweep& sweep, size_t from, size_t to, FoundPairs& out)
{
    const Sides& sides = sweep.sides;
    const int32_t edge = sides.x0(sweep.starts[from]);

    // The boxes the strip holds: those begun before it and still active at
    // its edge (an end at the edge comes before a start there), then its
    // own, in order.
    std::vector<Tag> held;
    for (size_t p = 0; p < from; ++p)
        if (sweep.ends[p] > edge)
            held.push_back(sweep.starts[p]);
    const size_t before = held.size();
    held.insert(held.end(), sweep.starts.begin() + static_cast<std::ptrdiff_t>(from),
                sweep.starts.begin() + static_cast<std::ptrdiff_t>(to));

    // Each box's slot among those of its set, in order of lower edges.
    std::vector<uint32_t> byLow(held.size());
    for (size_t k = 0; k < held.size(); ++k)
        byLow[k] = static_cast<uint32_t>(k);
    std::sort(byLow.begin(), byLow.end(), [&](uint32_t a, uint32_t b) {
        const Tag ta = held[a], tb = held[b];
        if (side(ta) != side(tb))
            return side(ta) < side(tb);
        const int32_t la = sides.low(ta), lb = sides.low(tb);
        return la != lb ? la < lb : a < b;
    });
    std::vector<uint32_t> slot(held.size());
    std::vector<Tag> inSlot[2];
    std::vector<int32_t> lows[2];
    for (uint32_t k : byLow) {
        const int s = side(held[k]);
        slot[k] = static_cast<uint32_t>(inSlot[s].size());
        inSlot[s].push_back(held[k]);
        lows[s].push_back(sides.low(held[k]));
    }
    std::vector<uint32_t>().swap(byLow);
    Active active[2] = {Active(std::move(lows[0])), Active(std::move(lows[1]))};

    // The ends the strip meets, in order: those at or before its last start.
    const int32_t last = sides.x0(sweep.starts[to - 1]);
    std::vector<std::pair<int32_t, uint32_t>> ends;
    for (size_t k = 0; k < held.size(); ++k) {
        const int32_t x1 = sides.x1(held[k]);
        if (x1 <= last)
            ends.emplace_back(x1, static_cast<uint32_t>(k));
    }
    std::sort(ends.begin(), ends.end());

    for (size_t k = 0; k < before; ++k)
        active[side(held[k])].insert(slot[k], sides.high(held[k]));

    const bool one = sides.one();
    size_t nextEnd = 0;
    for (size_t k = before; k < held.size(); ++k) {
        if ((k - before) % 1024 == 0)
            checkStop(sweep.stop);
        const Tag q = held[k];
        const int32_t x = sides.x0(q);
        for (; nextEnd < ends.size() && ends[nextEnd].first <= x; ++nextEnd) {
            const uint32_t e = ends[nextEnd].second;
            active[side(held[e])].remove(slot[e]);
        }
        const int s = side(q);
        const int other = one ? s : 1 - s;
        const uint32_t iq = indexOf(q);
        const std::vector<Tag>& found = inSlot[other];
        active[other].overlapping(sides.low(q), sides.high(q), [&](size_t at) {
            const uint32_t ip = indexOf(found[at]);
            uint32_t first = s == 0 ? iq : ip, second = s == 0 ? ip : iq;
            if (one && first > second)
                std::swap(first, second);
            if (out.full())
                checkStop(sweep.stop);
            out.add(first, second);
            sweep.perFirst[first].fetch_add(1, std::memory_order_relaxed);
        });
        active[s].insert(slot[k], sides.high(q));
    }
}

}  // namespace tavok::join
