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

#include <exception>
#include <functional>
#include <vector>

#include "system/threads.h"

namespace tavok {

inline void forkJoin(int count, const std::function<void(int)>& run,
                     const ThreadSource& source = systemThreads())
{
    std::exception_ptr first;
#if TAVOK_THREADS
    std::mutex m;
    const auto guarded = [&](int k) {
        try {
            run(k);
        } catch (...) {
            std::lock_guard<std::mutex> lock(m);
            if (!first)
                first = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    int started = 1;
    // Fewer threads than asked for: the rest run here, after the first.
    while (started < count && source.start(threads, [&guarded, k = started] { guarded(k); }))
        ++started;
    if (count > 0)
        guarded(0);
    for (int k = started; k < count; ++k)
        guarded(k);
    for (std::thread& t : threads)
        t.join();
#else
    (void)source;
    for (int k = 0; k < count; ++k) {
        try {
            run(k);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
#endif
    if (first)
        std::rethrow_exception(first);
}

}  // namespace tavok
