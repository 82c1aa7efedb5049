// Where the sweep is cut into strips. First into one strip for each
// thread, of equal numbers of starts; then each of those into strips of
// about `size` starts, cut only where few boxes are active, so that a
// strip's tree, over its own boxes and those active at its edge, stays
// within the caches, and the boxes taken in at the edges add at most as
// many as the strips' own. The threads take the strips in turn.

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "join/starts.h"

namespace tavok::join {

struct Strip {
    size_t from, to;  // starts [from, to)
    size_t active;    // how many boxes begun before `from` are active there
};

// `starts` has at least one start; `threads` at least 1.
std::vector<Strip> cutStrips(const Sides& sides, const Starts& starts, size_t threads, size_t size,
                             Team& team);

// The most words a strip keeps between its sweeps (strip.h): in each batch,
// a count and a place for each box it holds but one, since the pairs of the
// box of the largest index held, or in two sets of a box of the second,
// are another's i's; its own boxes in every batch, and each box active at
// its edge in one, in batches of as many as its own.
size_t mostKept(const Strip& strip);

// The largest x1 of each run of `edgeBlock` starts, so that a strip looks
// for the boxes active at its edge only in runs that hold one.
constexpr size_t edgeBlock = 64;
std::vector<int32_t> largestEnds(const Starts& starts, size_t shares, Team& team);

}  // namespace tavok::join
