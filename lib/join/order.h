// The pairs of a join put in order of (i, j) where the answer stays. A
// count for each i gives where its run of pairs goes; once each pair's j
// has been put in its i's run, each run is sorted, and the i column and the
// areas written beside it.

#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "engine/team.h"
#include "join/boxes.h"
#include "join/join.h"

namespace tavok::join {

// Turns the count of each of the `firsts` i's pairs into where its run
// ends, in `parts` parts on the team, and gives the number of pairs.
size_t placeRuns(std::atomic<size_t>* perFirst, size_t firsts, size_t parts, Team& team);

// `o` holds the j of each pair in its i's run, and `perFirst` where each
// run ends; `shares` is the number of threads to use.
void putInOrder(const Sides& sides, Overlaps& o, const std::atomic<size_t>* perFirst, int shares,
                Team& team, const std::atomic<bool>* stop);

}  // namespace tavok::join
