// The boxes of one join as its sweep sees them: each named by a tag, its
// index with its set in the top bit, so that a strip can hold boxes of both
// sets in one list. On the y axis a box is the interval from its lower edge
// (y1, `low`) to its upper edge (y0, `high`); on the x axis from x0 to x1.

#pragma once

#include <cstddef>
#include <cstdint>

#include "join/join.h"
#include "tavok/rules.h"

namespace tavok::join {

using Tag = uint32_t;
constexpr Tag sideBit = Tag{1} << 31;

inline int side(Tag t) { return static_cast<int>(t >> 31); }
inline uint32_t indexOf(Tag t) { return t & ~sideBit; }

class Sides {
public:
    Sides(const Boxes& a, const Boxes* b) : coordinates_{a.coordinates, b ? b->coordinates : nullptr},
          counts_{a.count, b ? b->count : 0}, one_(b == nullptr) {}

    // Whether the join is of one set with itself.
    bool one() const { return one_; }
    int sides() const { return one_ ? 1 : 2; }
    size_t count(int s) const { return counts_[s]; }

    const int32_t* box(Tag t) const { return coordinates_[side(t)] + size_t{indexOf(t)} * 4; }
    int32_t x0(Tag t) const { return box(t)[0]; }
    int32_t high(Tag t) const { return box(t)[1]; }
    int32_t x1(Tag t) const { return box(t)[2]; }
    int32_t low(Tag t) const { return box(t)[3]; }

    // Whether a box has an area of its own: its corners in tavok's order,
    // apart on both axes. Any other box overlaps nothing.
    bool valid(Tag t) const
    {
        const int32_t* c = box(t);
        return c[0] < c[2] && c[3] < c[1];
    }

private:
    const int32_t* coordinates_[2];
    size_t counts_[2];
    bool one_;
};

// The area of box i of the first set and box j of the second (or of the
// first again), by tavok's own rule for a pair.
inline uint64_t pairArea(const int32_t* a, const int32_t* b)
{
    const int32_t x[4] = {a[0], a[2], b[0], b[2]};
    const int32_t y[4] = {a[1], a[3], b[1], b[3]};
    return area(x, y);
}

}  // namespace tavok::join
