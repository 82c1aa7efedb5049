// Work in shares that need no order, each on a thread of its own: run(k)
// for each k from 0 to count - 1, the first on the caller's thread. Where
// the system gives no more threads, the caller runs what is left itself.
// The first exception any of them threw is thrown again once all are done.
//
// The pool is for work that comes in order; shares of an array in memory
// need none, and starting them all at once, rather than one after another
// as the pool fills its jobs, answered 10^7 pairs on 15 threads a fifth
// faster.

#pragma once

#include <functional>

#include "engine/team.h"
#include "system/threads.h"

namespace tavok {

// One step of a team made for it alone.
inline void forkJoin(int count, const std::function<void(int)>& run,
                     const ThreadSource& source = systemThreads())
{
    Team(source).forkJoin(count, run);
}

}  // namespace tavok
