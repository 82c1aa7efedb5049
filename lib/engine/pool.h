// The engine's threads: jobs filled one at a time, in order, each then
// worked by the thread that filled it while the others go on, and finished
// one at a time, in the order they were filled, by a thread of its own.
// What a job is (a piece of input, read, answered and handed to a sink) is
// the engine's; the pool knows only that jobs come in order.
//
// The jobs come from a fixed pool and go back to it once finished, so
// memory stays at the pool's size however much passes through: a thread
// that would fill a job waits while all of them are in use.

#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <vector>

// Without threads, each job is filled, worked and finished in turn.
#include "system/threads.h"

namespace tavok {

template <class Job>
class OrderedPool {
public:
    // `make` makes a job, `fill` gives false when there is nothing more to fill; `finish`
    // gives false to stop everything, after which nothing more is filled,
    // worked or finished. At most `held` jobs exist at once, fewer where
    // memory runs short; the first is made here, and if even that cannot
    // be had, the constructor throws std::bad_alloc.
    //
    // The system may give fewer threads than `workers`, one to finish and
    // the rest to fill and work: the jobs are then shared among those it
    // gave, and with none of the second kind, running() says so and
    // nothing may be filled.
    OrderedPool(int workers, size_t held, std::function<std::unique_ptr<Job>()> make,
                std::function<bool(Job&)> fill, std::function<void(Job&)> work,
                std::function<bool(Job&)> finish,
                const ThreadSource& threads = systemThreads())
        : held_(held), make_(std::move(make)), fill_(std::move(fill)), work_(std::move(work)),
          finish_(std::move(finish))
    {
#if TAVOK_THREADS
        free_.push_back(take());
        if (!threads.start(threads_, [this] { finishLoop(); }))
            return;
        for (int k = 0; k < workers && threads.start(threads_, [this] { workLoop(); }); ++k)
            working_ = true;
#else
        (void)workers, (void)threads;
        working_ = true;
#endif
    }

    // Whether there are threads to fill and work the jobs.
    bool running() const { return working_; }

    ~OrderedPool() { end(); }

    // Fills jobs until `fill` says there are no more, and returns then;
    // the last of them may still be worked and finished after.
    void fillAll()
    {
#if TAVOK_THREADS
        Lock lock(mutex_);
        filling_ = true;
        toFill_.notify_all();
        idle_.wait(lock, [this] { return !filling_; });
#else
        for (Job& s = *slot().job; !stopped_ && fill_(s);) {
            work_(s);
            stopped_ = !finish_(s);
        }
#endif
    }

    // Returns once every job filled has been finished, so that the caller
    // may write as the finisher would.
    void drain()
    {
#if TAVOK_THREADS
        Lock lock(mutex_);
        idle_.wait(lock, [this] { return pending_ == 0; });
#endif
    }

    bool stopped()
    {
#if TAVOK_THREADS
        Lock lock(mutex_);
#endif
        return stopped_;
    }

    // Finishes every job filled and ends the threads.
    void end()
    {
#if TAVOK_THREADS
        {
            Lock lock(mutex_);
            closing_ = true;
            toFill_.notify_all();
            toFinish_.notify_all();
        }
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
#endif
    }

private:
    struct Slot {
        std::unique_ptr<Job> job;
        bool done = false;
    };

    size_t held_;
    std::function<std::unique_ptr<Job>()> make_;
    std::function<bool(Job&)> fill_;
    std::function<void(Job&)> work_;
    std::function<bool(Job&)> finish_;
    bool stopped_ = false;
    bool working_ = false;  // threads fill and work the jobs

#if TAVOK_THREADS
    using Lock = std::unique_lock<std::mutex>;

    bool canTake() const { return !free_.empty() || all_.size() < held_; }

    // A free job, or a new one; nullptr when memory has run out, and from
    // then on the pool holds only the jobs it has.
    Slot* take()
    {
        if (free_.empty()) {
            std::unique_ptr<Slot> s;
            try {
                s = std::make_unique<Slot>();
                s->job = make_();
            } catch (const std::bad_alloc&) {
                if (all_.empty())
                    throw;
                held_ = all_.size();
                return nullptr;
            }
            all_.push_back(std::move(s));
            return all_.back().get();
        }
        Slot* s = free_.back();
        free_.pop_back();
        return s;
    }

    void workLoop()
    {
        Lock lock(mutex_);
        for (;;) {
            // Once stopped, filling ends only when no thread is in the
            // middle of a fill, which may still be writing what the caller
            // reads once fillAll returns.
            toFill_.wait(lock, [this] {
                return closing_ || (filling_ && !fillerBusy_ && (stopped_ || canTake()));
            });
            if (!filling_)
                return;  // closing, with nothing left to fill
            if (stopped_) {
                filling_ = false;
                idle_.notify_all();
                continue;
            }
            // This thread fills the next job, alone; the others wait for
            // their turn, or work the jobs they filled before.
            Slot* s = take();
            if (s == nullptr)
                continue;  // to wait for a job to come free
            fillerBusy_ = true;
            lock.unlock();
            const bool filled = fill_(*s->job);
            lock.lock();
            fillerBusy_ = false;
            if (!filled) {
                free_.push_back(s);
                filling_ = false;
                idle_.notify_all();
                continue;
            }
            s->done = false;
            order_.push_back(s);
            ++pending_;
            toFill_.notify_one();
            const bool skip = stopped_;
            lock.unlock();
            if (!skip)
                work_(*s->job);
            lock.lock();
            s->done = true;
            if (s == order_.front())
                toFinish_.notify_one();
        }
    }

    void finishLoop()
    {
        Lock lock(mutex_);
        for (;;) {
            toFinish_.wait(lock, [this] {
                return (!order_.empty() && order_.front()->done) || (closing_ && order_.empty());
            });
            if (order_.empty())
                return;
            Slot* s = order_.front();
            order_.pop_front();
            const bool skip = stopped_;
            lock.unlock();
            const bool go = skip || finish_(*s->job);
            lock.lock();
            if (!go) {
                stopped_ = true;
                toFill_.notify_all();
            }
            free_.push_back(s);
            --pending_;
            toFill_.notify_one();
            if (pending_ == 0)
                idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable toFill_, toFinish_, idle_;
    std::vector<std::unique_ptr<Slot>> all_;
    std::vector<Slot*> free_;
    std::deque<Slot*> order_;  // filled, not yet finished, in order
    std::vector<std::thread> threads_;
    size_t pending_ = 0;       // filled, not yet finished
    bool filling_ = false;     // there may be more to fill
    bool fillerBusy_ = false;  // a thread is filling a job
    bool closing_ = false;
#else
    // One thread: a single job, filled, worked and finished in turn.
    std::unique_ptr<Slot> one_;
    Slot& slot()
    {
        if (one_ == nullptr) {
            one_ = std::make_unique<Slot>();
            one_->job = make_();
        }
        return *one_;
    }
#endif
};

}  // namespace tavok
