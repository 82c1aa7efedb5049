// The valid boxes of a join in order of their starts on x, by a radix sort
// of the x0, stable, so that boxes that start together stay in the order of
// their sets and indexes.

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/team.h"
#include "join/boxes.h"

namespace tavok::join {

struct Starts {
    std::vector<Tag> tags;    // in order of x0
    std::vector<int32_t> x1;  // the x1 of each, beside it
};

Starts startOrder(const Sides& sides, size_t shares, Team& team);

}  // namespace tavok::join
