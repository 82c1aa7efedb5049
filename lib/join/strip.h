// One strip of the sweep over x: the boxes whose starts fall in it, each
// against the boxes of the other set (or of its own, for one set) active
// where it starts. A pair is found at its later start, and so in exactly
// one strip; the strip also takes in the boxes active at its left edge, a
// batch of as many as its own at a time, so that it holds at most twice its
// own boxes.
//
// The sweep runs twice: once to count each i's pairs, and then, with the
// answer's column of j made and each i's place in it known, to put each
// pair's j there. So nothing holds the pairs but the answer itself. A strip
// counts the pairs of each box it holds in memory of its own, and adds each
// box's count to its i's once: where that puts them in the i's run is kept,
// one word for each box of the strip that found pairs, for the second sweep,
// which so locks nothing.

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "join/boxes.h"

namespace tavok::join {

// What every strip shares, read only but for the counts.
struct Sweep {
    const Sides& sides;
    // The valid boxes in order of their starts, and the x1 of each.
    const std::vector<Tag>& starts;
    const std::vector<int32_t>& ends;
    // The largest x1 of each run of edgeBlock starts.
    const std::vector<int32_t>& largestEnds;
    // For each index of the first set: the count of its pairs found, or in
    // the second sweep, where its run of pairs in `second` ends.
    std::atomic<size_t>* perFirst;
    std::ptrdiff_t* second;  // nullptr in the sweep that counts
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

// Where the sweep that counts leaves, for the sweep that places, where a
// strip's pairs go in each i's run: room given it for mostKept(strip)
// (strips.h), or where none is given, a vector of its own that grows.
struct Kept {
    uint64_t* room = nullptr;
    std::vector<uint64_t> grown;
};

// Finds the pairs whose later start is among starts [from, to). Throws
// Stopped once `stop` is set.
void sweepStrip(const Sweep& sweep, size_t from, size_t to, Kept& kept, Workspace& w);

}  // namespace tavok::join
