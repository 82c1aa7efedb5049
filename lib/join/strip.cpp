#include "join/strip.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "join/active.h"
#include "join/stop.h"
#include "join/prefetch.h"
#include "join/radix.h"
#include "join/strips.h"

namespace tavok::join {

namespace {

// What the strip reads of each box it holds, in the order it holds them.
struct Held {
    int32_t x0, x1, low, high;
    Tag tag;
};

}  // namespace

// Pairs held back, a few for each of a few i's, so that strips side by
// side do not each lock an i's count for each pair: a box that overlaps a
// large share of the other set has a count that every thread would
// otherwise wait on. Its pairs go out a run at a time, to places in its i's
// run that one lock gives (any places do: each run is sorted later). The
// run that counts holds back every i's; the run that places them those of
// the i's of many pairs, as the count has shown them, and those that a box
// of the first set finds, which are all of its own i: so they too go out a
// run at a time, for one lock, where a lock for each would let none of its
// misses in the cache overlap.
class HeldBack {
public:
    HeldBack() { std::fill(std::begin(first_), std::end(first_), empty); }

    void add(const Sweep& sweep, uint32_t first, uint32_t second)
    {
        const size_t e = first % ways;
        if (first_[e] != first) {
            flush(sweep, e);
            first_[e] = first;
        }
        seconds_[e][count_[e]++] = second;
        if (count_[e] == held)
            flush(sweep, e);
    }

    void flushAll(const Sweep& sweep)
    {
        for (size_t e = 0; e < ways; ++e)
            flush(sweep, e);
    }

private:
    static constexpr size_t ways = 256, held = 32;
    static constexpr uint32_t empty = UINT32_MAX;  // no index has all 32 bits set

    void flush(const Sweep& sweep, size_t e)
    {
        if (count_[e] == 0)
            return;
        const size_t at = sweep.perFirst[first_[e]].fetch_add(count_[e], std::memory_order_relaxed);
        if (sweep.second != nullptr)
            for (uint32_t k = 0; k < count_[e]; ++k)
                sweep.second[at + k] = static_cast<std::ptrdiff_t>(seconds_[e][k]);
        count_[e] = 0;
    }

    uint32_t first_[ways];
    uint32_t count_[ways] = {};
    uint32_t seconds_[ways][held];
};

struct Workspace {
    HeldBack heldBack;
    std::vector<Tag> tags;
    std::vector<Held> held;
    std::vector<uint64_t> keys;
    std::vector<uint32_t> slot, below;
    std::vector<uint32_t> indexes[2];
    std::vector<int32_t> lows[2];
    Active active[2];
};

void WorkspaceDeleter::operator()(Workspace* w) const { delete w; }

std::unique_ptr<Workspace, WorkspaceDeleter> makeWorkspace()
{
    return std::unique_ptr<Workspace, WorkspaceDeleter>(new Workspace());
}

namespace {

// The strip's own boxes, starts [from, to), against the boxes already in
// w.tags, begun before the strip and active at its edge, and, where
// `withOwn`, against each other too: they go into the tree as they start.
void sweepHeld(const Sweep& sweep, size_t from, size_t to, Workspace& w, bool withOwn)
{
    const Sides& sides = sweep.sides;
    const int32_t last = sides.x0(sweep.starts[to - 1]);
    std::vector<Tag>& tags = w.tags;
    const size_t before = tags.size();
    tags.insert(tags.end(), sweep.starts.begin() + static_cast<std::ptrdiff_t>(from),
                sweep.starts.begin() + static_cast<std::ptrdiff_t>(to));
    const size_t n = tags.size();
    std::vector<Held>& held = w.held;
    held.resize(n);
    for (size_t k = 0; k < n; ++k) {
        if (k + ahead < n)
            prefetch(sides.box(tags[k + ahead]));
        const int32_t* c = sides.box(tags[k]);
        held[k] = {c[0], c[2], c[3], c[1], tags[k]};
    }

    // Each box's slot among those of its set, in order of lower edges, by
    // a sort of keys of the set, the lower edge and the place in `held`.
    std::vector<uint64_t>& keys = w.keys;
    keys.resize(n);
    for (size_t k = 0; k < n; ++k)
        keys[k] = uint64_t{static_cast<uint32_t>(side(held[k].tag))} << 63 | uint64_t{orderKey(held[k].low)} << 31 | k;
    std::sort(keys.begin(), keys.end());
    std::vector<uint32_t>& slot = w.slot;
    slot.resize(n);
    std::vector<uint32_t>* const indexes = w.indexes;
    std::vector<int32_t>* const lows = w.lows;
    for (int s = 0; s < 2; ++s) {
        indexes[s].clear();
        lows[s].clear();
    }
    for (const uint64_t byLow : keys) {
        const size_t k = byLow & (sideBit - 1);
        const int s = side(held[k].tag);
        slot[k] = static_cast<uint32_t>(indexes[s].size());
        indexes[s].push_back(indexOf(held[k].tag));
        lows[s].push_back(held[k].low);
    }
    Active* const active = w.active;
    active[0].assign(indexes[0]);
    active[1].assign(indexes[1]);

    // For each of the strip's own boxes, how many slots of the set it meets
    // have a lower edge below its upper edge: its own boxes in order of
    // upper edges, by set met, walked beside that set's lower edges.
    const bool one = sides.one();
    keys.resize(n - before);
    for (size_t k = before; k < n; ++k) {
        const uint64_t met = one ? 0 : 1 - static_cast<uint64_t>(side(held[k].tag));
        keys[k - before] = met << 63 | uint64_t{orderKey(held[k].high)} << 31 | k;
    }
    std::sort(keys.begin(), keys.end());
    std::vector<uint32_t>& below = w.below;
    below.resize(n);
    size_t walked = 0;
    int walking = 0;
    for (const uint64_t byHigh : keys) {
        const size_t k = byHigh & (sideBit - 1);
        const int met = static_cast<int>(byHigh >> 63);
        if (met != walking) {
            walking = met;
            walked = 0;
        }
        const std::vector<int32_t>& l = lows[met];
        while (walked < l.size() && l[walked] < held[k].high)
            ++walked;
        below[k] = static_cast<uint32_t>(walked);
    }

    // The ends the strip meets, in order: those at or before its last start
    // of the boxes that go into the tree.
    keys.clear();
    for (size_t k = 0; k < (withOwn ? n : before); ++k)
        if (held[k].x1 <= last)
            keys.push_back(uint64_t{orderKey(held[k].x1)} << 32 | k);
    std::sort(keys.begin(), keys.end());

    for (size_t k = 0; k < before; ++k)
        active[side(held[k].tag)].insert(slot[k], held[k].high);

    size_t nextEnd = 0, found = 0;
    for (size_t k = before; k < n; ++k) {
        if ((k - before) % 1024 == 0)
            checkStop(sweep.stop);
        const Held& q = held[k];
        for (; nextEnd < keys.size() && (keys[nextEnd] >> 32) <= orderKey(q.x0); ++nextEnd) {
            const size_t e = keys[nextEnd] & 0xFFFFFFFFu;
            active[side(held[e].tag)].remove(slot[e]);
        }
        const int s = side(q.tag);
        const int other = one ? s : 1 - s;
        const uint32_t iq = indexOf(q.tag);
        active[other].overlapping(below[k], q.low, [&](uint32_t ip) {
            uint32_t first = s == 0 ? iq : ip, second = s == 0 ? ip : iq;
            if (one && first > second)
                std::swap(first, second);
            if (++found % 65536 == 0)
                checkStop(sweep.stop);
            if (sweep.shared && (sweep.second == nullptr || sweep.many[first] != 0 || (!one && s == 0))) {
                w.heldBack.add(sweep, first, second);
                return;
            }
            // A pair that a box of the second set finds for an i of few
            // pairs, or any of a strip alone, which need not lock the count,
            // so that its misses in the cache can overlap.
            std::atomic<size_t>& count = sweep.perFirst[first];
            const size_t had = sweep.shared ? count.fetch_add(1, std::memory_order_relaxed)
                                            : count.load(std::memory_order_relaxed);
            if (!sweep.shared)
                count.store(had + 1, std::memory_order_relaxed);
            if (sweep.second != nullptr)
                sweep.second[had] = static_cast<std::ptrdiff_t>(second);
        });
        if (withOwn)
            active[s].insert(slot[k], q.high);
    }
}

}  // namespace

void sweepStrip(const Sweep& sweep, size_t from, size_t to, Workspace& w)
{
    // The boxes begun before the strip and still active at its edge (an end
    // at the edge comes before a start there), taken in batches of as many
    // as the strip's own, each swept with the strip's own boxes; the last
    // with them in the tree too. So a strip holds at most twice its own
    // boxes, however many are active at its edge, and threads side by side
    // hold no more than all the boxes between them.
    const int32_t edge = sweep.sides.x0(sweep.starts[from]);
    const size_t batch = to - from;
    std::vector<Tag>& tags = w.tags;
    tags.clear();
    for (size_t b = 0; b * edgeBlock < from; ++b) {
        if (sweep.largestEnds[b] <= edge)
            continue;
        for (size_t p = b * edgeBlock; p < std::min(from, (b + 1) * edgeBlock); ++p)
            if (sweep.ends[p] > edge) {
                tags.push_back(sweep.starts[p]);
                if (tags.size() == batch) {
                    sweepHeld(sweep, from, to, w, false);
                    tags.clear();
                }
            }
    }
    sweepHeld(sweep, from, to, w, true);
    w.heldBack.flushAll(sweep);
}

}  // namespace tavok::join
