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

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavok::join {

class Active {
public:
    // Slots for boxes whose lower edges are `lows`, in order.
    explicit Active(std::vector<int32_t> lows) : lows_(std::move(lows))
    {
        while (leaves_ < lows_.size())
            leaves_ *= 2;
        highest_.assign(2 * leaves_, none);
    }

    void insert(size_t slot, int32_t high)
    {
        size_t v = slot + leaves_;
        highest_[v] = high;
        for (v /= 2; v > 0 && highest_[v] < high; v /= 2)
            highest_[v] = high;
    }

    void remove(size_t slot)
    {
        size_t v = slot + leaves_;
        highest_[v] = none;
        // Up only while the node's largest was that box's.
        for (v /= 2; v > 0; v /= 2) {
            const int32_t h = std::max(highest_[2 * v], highest_[2 * v + 1]);
            if (h == highest_[v])
                break;
            highest_[v] = h;
        }
    }

    // Calls found(slot) for each active box that overlaps [low, high).
    template <class Found>
    void overlapping(int32_t low, int32_t high, Found&& found) const
    {
        // The run of slots whose lower edge is below `high`.
        const size_t end =
            static_cast<size_t>(std::lower_bound(lows_.begin(), lows_.end(), high) - lows_.begin());
        if (end == 0 || highest_[1] <= low)
            return;
        struct Node {
            size_t v, first, width;
        };
        Node stack[2 * 64];
        size_t depth = 0;
        stack[depth++] = {1, 0, leaves_};
        while (depth > 0) {
            const Node n = stack[--depth];
            if (n.width == 1) {
                found(n.first);
                continue;
            }
            const size_t half = n.width / 2;
            const size_t right = n.first + half;
            if (right < end && highest_[2 * n.v + 1] > low)
                stack[depth++] = {2 * n.v + 1, right, half};
            if (highest_[2 * n.v] > low)
                stack[depth++] = {2 * n.v, n.first, half};
        }
    }

private:
    // No active box: below every upper edge, since each is above its lower
    // edge.
    static constexpr int32_t none = INT32_MIN;
    std::vector<int32_t> lows_;
    size_t leaves_ = 1;
    std::vector<int32_t> highest_;
};

}  // namespace tavok::join
