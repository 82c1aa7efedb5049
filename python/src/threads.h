// Work shared among threads: run(k) for each k from 0 to count - 1, each on
// a thread of its own, the first on the caller's. Where the system gives no
// more threads, the caller runs what is left itself. The first exception any
// of them threw is thrown again once all are done.

#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tavokpy {

inline void onThreads(int count, const std::function<void(int)>& run)
{
    std::exception_ptr first;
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
    try {
        threads.reserve(static_cast<size_t>(count > 1 ? count - 1 : 0));
        for (; started < count; ++started)
            threads.emplace_back(guarded, started);
    } catch (const std::exception&) {
        // Fewer threads than asked for: the rest run here, after the first.
    }
    guarded(0);
    for (int k = started; k < count; ++k)
        guarded(k);
    for (std::thread& t : threads)
        t.join();
    if (first)
        std::rethrow_exception(first);
}

}  // namespace tavokpy
