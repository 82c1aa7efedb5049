#include "join/strip.h"

#include <algorithm>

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

struct Workspace {
    std::vector<Tag> tags;
    std::vector<Held> held;
    std::vector<uint64_t> keys;
    std::vector<uint32_t> slot, below;
    // For each box held, the count of its i's pairs found in the sweep
    // that counts, and in the sweep that places them, where the next goes.
    std::vector<size_t> cursor;
    // How far into the strip's kept places the sweep is: where the sweep
    // that counts puts the next, or the sweep that places reads it.
    size_t kept = 0;
    // Each set's boxes, by their places in `held`, in order of lower edges.
    std::vector<uint32_t> places[2];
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
void sweepHeld(const Sweep& sweep, size_t from, size_t to, Kept& kept, Workspace& w, bool withOwn)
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
    std::vector<uint32_t>* const places = w.places;
    std::vector<int32_t>* const lows = w.lows;
    for (int s = 0; s < 2; ++s) {
        places[s].clear();
        lows[s].clear();
    }
    for (const uint64_t byLow : keys) {
        const size_t k = byLow & (sideBit - 1);
        const int s = side(held[k].tag);
        slot[k] = static_cast<uint32_t>(places[s].size());
        places[s].push_back(static_cast<uint32_t>(k));
        lows[s].push_back(held[k].low);
    }
    Active* const active = w.active;
    active[0].assign(places[0]);
    active[1].assign(places[1]);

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

    // The pairs each box held finds for its i: the sweep that counts them
    // takes a place for all of them in the i's run, one lock of its count,
    // and keeps it in `kept`, after how many it keeps for this batch, for
    // the sweep that places them, which so locks nothing. Any place in the run
    // does: each run is sorted later.
    std::vector<size_t>& cursor = w.cursor;
    if (sweep.second == nullptr) {
        cursor.assign(n, 0);
    } else {
        cursor.resize(n);
        const uint64_t* const list = kept.room != nullptr ? kept.room : kept.grown.data();
        const size_t places = static_cast<size_t>(list[w.kept++]);
        for (size_t r = 0; r < places; ++r) {
            const uint64_t place = list[w.kept++];
            const uint32_t i = indexOf(held[place >> 32].tag);
            const size_t begin = i == 0 ? 0 : sweep.perFirst[i - 1].load(std::memory_order_relaxed);
            cursor[place >> 32] = begin + (place & 0xFFFFFFFFu);
        }
    }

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
        active[other].overlapping(below[k], q.low, [&](uint32_t p) {
            // The box of the pair's i, and the pair's j.
            const uint32_t ip = indexOf(held[p].tag);
            const bool mine = one ? iq < ip : s == 0;
            if (++found % 65536 == 0)
                checkStop(sweep.stop);
            if (sweep.second == nullptr)
                ++cursor[mine ? k : p];
            else
                sweep.second[cursor[mine ? k : p]++] = static_cast<std::ptrdiff_t>(mine ? ip : iq);
        });
        if (withOwn)
            active[s].insert(slot[k], q.high);
    }
    if (sweep.second == nullptr) {
        // A count, then a place for each box held but one at most
        // (mostKept in strips.h says why).
        if (kept.room == nullptr)
            kept.grown.resize(w.kept + n);
        uint64_t* const list = kept.room != nullptr ? kept.room : kept.grown.data();
        const size_t header = w.kept++;
        for (size_t k = 0; k < n; ++k)
            if (cursor[k] != 0) {
                // Below 2^31: an i has fewer pairs than the other set has boxes.
                std::atomic<size_t>& count = sweep.perFirst[indexOf(held[k].tag)];
                const size_t at = count.fetch_add(cursor[k], std::memory_order_relaxed);
                list[w.kept++] = uint64_t{k} << 32 | at;
            }
        list[header] = w.kept - header - 1;
    }
}

}  // namespace

void sweepStrip(const Sweep& sweep, size_t from, size_t to, Kept& kept, Workspace& w)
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
    w.kept = 0;
    for (size_t b = 0; b * edgeBlock < from; ++b) {
        if (sweep.largestEnds[b] <= edge)
            continue;
        for (size_t p = b * edgeBlock; p < std::min(from, (b + 1) * edgeBlock); ++p)
            if (sweep.ends[p] > edge) {
                tags.push_back(sweep.starts[p]);
                if (tags.size() == batch) {
                    sweepHeld(sweep, from, to, kept, w, false);
                    tags.clear();
                }
            }
    }
    sweepHeld(sweep, from, to, kept, w, true);
}

}  // namespace tavok::join
