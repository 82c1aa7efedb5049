// Whether this toolchain has threads, and where the engine's come from.
//
// libstdc++ built without a thread model (mingw-w64's win32 variant) has no
// std::thread; there the engine's work is done in turn on the caller's
// thread.

#pragma once

#include <cstddef>  // any header of the library defines __GLIBCXX__

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define TAVOK_THREADS 0
#else
#define TAVOK_THREADS 1
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>
#endif

namespace tavok {

#if TAVOK_THREADS
// Starts threads as the system gives them, which may refuse one: a 32-bit
// process runs out of room for their stacks long before a thousand. A test
// gives one of its own, which refuses where it is told to.
class ThreadSource {
public:
    virtual ~ThreadSource() = default;
    // Starts `loop` on a thread kept in `into`; false if none was given.
    virtual bool start(std::vector<std::thread>& into, std::function<void()> loop) const
    {
        try {
            into.emplace_back(std::move(loop));
            return true;
        } catch (const std::exception&) {
            // std::system_error, or std::bad_alloc for the thread's state.
            return false;
        }
    }
};
#else
class ThreadSource {};
#endif

inline const ThreadSource& systemThreads()
{
    static const ThreadSource system;
    return system;
}

}  // namespace tavok
