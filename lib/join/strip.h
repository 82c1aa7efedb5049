// One strip of the sweep over x: the boxes whose starts fall in it, each
// against the boxes of the other set (or of its own, for one set) active
// where it starts. A pair is found at its later start, and so in exactly
// one strip; the strip first takes in the boxes active at its left edge.

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "join/boxes.h"
#include "join/found.h"

namespace tavok::join {

// What every strip shares, read only but for the counts.
struct Sweep {
    const Sides& sides;
    // The valid boxes in order of their starts, and the x1 of each.
    const std::vector<Tag>& starts;
    const std::vector<int32_t>& ends;
    // The largest x1 of each run of edgeBlock starts.
    const std::vector<int32_t>& largestEnds;
    // The number of pairs found for each index of the first set.
    std::atomic<size_t>* perFirst;
    // Whether strips run side by side, and so must lock the counts.
    bool shared;
    const std::atomic<bool>* stop;
};

// What a strip works in: one for each thread, its memory kept from one
// strip to the next, so that a strip touches no memory the system must
// first give it.
struct Workspace;
struct WorkspaceDeleter {
    void operator()(Workspace* w) const;
};
std::unique_ptr<Workspace, WorkspaceDeleter> makeWorkspace();

// Finds the pairs whose later start is among starts [from, to), into `out`.
// Throws Stopped once `stop` is set.
void sweepStrip(const Sweep& sweep, size_t from, size_t to, FoundPairs& out, Workspace& w);

}  // namespace tavok::join
