// Where the join looks whether it has been told to stop: between pieces of
// its work, often enough that it stops within a few milliseconds.

#pragma once

#include <atomic>

#include "join/join.h"

namespace tavok::join {

inline void checkStop(const std::atomic<bool>* stop)
{
    if (stop != nullptr && stop->load(std::memory_order_relaxed))
        throw Stopped();
}

}  // namespace tavok::join
