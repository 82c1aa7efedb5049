// The pairs the strips found, put in order of (i, j) where the answer
// stays: a count for each i gives where its pairs go; each pair's j is put
// there, the strips' blocks freed as they are emptied; then each i's run of
// j is sorted and the areas and the i column written beside it. So memory
// never holds more than the answer and what the strips found, which is
// smaller than the answer.

#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "engine/threads.h"
#include "join/boxes.h"
#include "join/found.h"
#include "join/join.h"

namespace tavok::join {

// `perFirst` holds the count of each i's pairs, all of them found in
// `strips`; `shares` is the number of threads to use.
Overlaps putInOrder(const Sides& sides, std::vector<FoundPairs>& strips, std::atomic<size_t>* perFirst,
                    int shares, const ThreadSource& source, const std::atomic<bool>* stop);

}  // namespace tavok::join
