// Threads kept for work in shares that comes in steps, each a fork-join:
// run(k) for each k from 0 to count - 1, the first on the caller's thread,
// share k on the team's k-th thread. A thread is asked of the system the
// first time a step has a share for it, and then waits between steps; where
// the system gives no more, the caller runs the shares left itself, after
// the first. The first exception any share of a step threw is thrown again
// once all of that step are done.
//
// Starting a thread costs some tens of microseconds, one after another: 13
// of them, 0.42 ms, for each of a join's dozen steps, where waking those
// kept costs a few.

#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "system/threads.h"

namespace tavok {

#if TAVOK_THREADS
class Team {
public:
    explicit Team(const ThreadSource& source = systemThreads()) : source_(source) {}
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;
    ~Team()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            ending_ = true;
        }
        begun_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    void forkJoin(int count, const std::function<void(int)>& run)
    {
        // Threads for shares 1 to count - 1, until the system refuses one.
        while (!refused_ && static_cast<int>(threads_.size()) + 1 < count) {
            const int k = static_cast<int>(threads_.size()) + 1;
            refused_ = !source_.start(threads_, [this, k] { serve(k); });
        }
        const int kept = static_cast<int>(threads_.size());
        {
            std::lock_guard<std::mutex> lock(m_);
            run_ = &run;
            count_ = count;
            busy_ = std::max(0, std::min(count - 1, kept));
            ++step_;
        }
        begun_.notify_all();
        if (count > 0)
            guarded(run, 0);
        for (int k = kept + 1; k < count; ++k)
            guarded(run, k);
        std::unique_lock<std::mutex> lock(m_);
        ended_.wait(lock, [this] { return busy_ == 0; });
        if (first_)
            std::rethrow_exception(std::exchange(first_, nullptr));
    }

private:
    void guarded(const std::function<void(int)>& run, int k)
    {
        try {
            run(k);
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_);
            if (!first_)
                first_ = std::current_exception();
        }
    }

    // Thread k's loop: its share of each step that has one, until the team
    // ends.
    void serve(int k)
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            begun_.wait(lock, [&] { return ending_ || step_ != seen; });
            if (ending_)
                return;
            seen = step_;
            if (k >= count_)
                continue;
            const std::function<void(int)>& run = *run_;
            lock.unlock();
            guarded(run, k);
            lock.lock();
            if (--busy_ == 0)
                ended_.notify_one();
        }
    }

    const ThreadSource& source_;
    std::vector<std::thread> threads_;
    bool refused_ = false;
    std::mutex m_;
    std::condition_variable begun_, ended_;
    const std::function<void(int)>* run_ = nullptr;
    int count_ = 0, busy_ = 0;
    uint64_t step_ = 0;
    bool ending_ = false;
    std::exception_ptr first_;
};
#else
class Team {
public:
    explicit Team(const ThreadSource& = systemThreads()) {}
    void forkJoin(int count, const std::function<void(int)>& run)
    {
        std::exception_ptr first;
        for (int k = 0; k < count; ++k) {
            try {
                run(k);
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
        }
        if (first)
            std::rethrow_exception(first);
    }
};
#endif

}  // namespace tavok
