// The boxes of one set that are active at a point of a strip's sweep, by
// their y intervals: which of them overlap a query's interval.
//
// Every box the strip may hold has a slot, the slots in order of the boxes'
// lower edges. A tree over the slots keeps, in each node, the largest upper
// edge of the active boxes below it. The boxes that overlap [low, high) are
// the active ones whose lower edge is below `high`, a run of slots from the
// first, and whose upper edge is above `low`: the walk down goes only into
// nodes of that run whose largest upper edge is above `low`, so that every
// node it enters leads to a box it reports, or lies on the run's last path.
// Identical or nested boxes, however many, lie in runs of slots side by
// side, where that costs a step or two for each box reported.
//
// A node has 16 children, whose largest edges lie side by side in one
// cache line: a walk down a tree over a million slots meets five lines, not
// the twenty of a binary tree, and the sweep, which goes to slots in no
// order, waits on memory at each of them. A slot holds the number its
// caller knows its box by (a strip, its place among the boxes it holds)
// beside its upper edge, in the same line.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavok::join {

class Active {
public:
    // Slots for the boxes of the given numbers, in order of lower edges,
    // none of them active; the memory of the slots before is kept.
    void assign(const std::vector<uint32_t>& numbers)
    {
        slots_.assign(roundUp(std::max<size_t>(numbers.size(), 1)), Slot());
        for (size_t k = 0; k < numbers.size(); ++k)
            slots_[k].number = numbers[k];
        starts_.clear();
        size_t size = slots_.size(), total = 0;
        while (size > fan) {
            size = roundUp(size / fan);
            starts_.push_back(total);
            total += size;
        }
        highest_.assign(total, none);
    }

    void insert(size_t slot, int32_t high)
    {
        slots_[slot].high = high;
        int32_t* h = highest_.data();
        for (size_t l = 0, i = slot; l < starts_.size(); ++l) {
            i /= fan;
            int32_t& up = h[starts_[l] + i];
            if (up >= high)
                break;
            up = high;
        }
    }

    void remove(size_t slot)
    {
        slots_[slot].high = none;
        // Up only while the node's largest was that box's.
        int32_t* h = highest_.data();
        for (size_t l = 0, i = slot; l < starts_.size(); ++l) {
            const size_t first = i / fan * fan;
            int32_t m = none;
            for (size_t c = 0; c < fan; ++c)
                m = std::max(m, l == 0 ? slots_[first + c].high : h[starts_[l - 1] + first + c]);
            i /= fan;
            int32_t& up = h[starts_[l] + i];
            if (up == m)
                break;
            up = m;
        }
    }

    // Calls found(number) for each active box among the first `end` slots
    // whose upper edge is above `low`.
    template <class Found>
    void overlapping(size_t end, int32_t low, Found&& found) const
    {
        struct Group {
            size_t level, first;  // level 0 the slots; the first of 16 nodes
        };
        Group stack[fan * 9];
        size_t depth = 0;
        stack[depth++] = {starts_.size(), 0};
        while (depth > 0) {
            const Group g = stack[--depth];
            const size_t last = std::min(g.first + fan, (end + below_[g.level] - 1) / below_[g.level]);
            if (g.level == 0) {
                for (size_t c = g.first; c < last; ++c)
                    if (slots_[c].high > low)
                        found(slots_[c].number);
                continue;
            }
            const int32_t* values = highest_.data() + starts_[g.level - 1];
            for (size_t c = g.first; c < last; ++c)
                if (values[c] > low)
                    stack[depth++] = {g.level - 1, c * fan};
        }
    }

private:
    static constexpr size_t fan = 16;
    // No active box: below every upper edge, since each is above its lower
    // edge.
    static constexpr int32_t none = INT32_MIN;
    static size_t roundUp(size_t n) { return (n + fan - 1) / fan * fan; }

    struct Slot {
        int32_t high = none;
        uint32_t number = 0;
    };
    std::vector<Slot> slots_;
    // The levels above the slots, one after the other, the top one a
    // single group of 16.
    std::vector<size_t> starts_;
    std::vector<int32_t> highest_;
    // How many slots a node of each level stands for.
    // 2^31 slots need 7 levels above them.
    static constexpr size_t below_[8] = {1, 16, 256, 4096, 65536, 1048576, 16777216, 268435456};
};

}  // namespace tavok::join
