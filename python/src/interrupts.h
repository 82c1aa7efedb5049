// Ctrl-C during long work done without the GIL. Python's handler for SIGINT
// only notes the signal; the KeyboardInterrupt is raised when a thread that
// holds the GIL asks (PyErr_CheckSignals), which numpy's loops never do. The
// thread that began the work takes the GIL back for a moment about every
// 10 ms of its own work to ask; once a handler has raised, every thread
// sees it between its blocks of work and stops, and the caller, back with
// the GIL, finds the exception set.

#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "rows/rows.h"

namespace tavokpy {

class Interrupts final : public ::tavok::rows::Watch {
public:
    Interrupts();
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;

    // Whether to go on with the work: false once a signal's handler has
    // raised (or an error was already set on the thread that began it). Any
    // thread may ask, between blocks of work; on the thread that began it
    // this asks Python where 10 ms have passed since it last did.
    bool goOn() override;
    // The same, asking Python now: after a system call that a signal
    // interrupted (EINTR), say.
    bool goOnNow() override;
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

private:
    bool ask();

    std::thread::id owner_;
    std::chrono::steady_clock::time_point last_;
    std::atomic<bool> stopped_{false};
};

}  // namespace tavokpy
