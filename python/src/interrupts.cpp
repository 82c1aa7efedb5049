#include "interrupts.h"

#include <Python.h>

namespace tavokpy {

namespace {

constexpr std::chrono::milliseconds kEvery{10};

}  // namespace

Interrupts::Interrupts()
    : owner_(std::this_thread::get_id()), last_(std::chrono::steady_clock::now())
{
}

bool Interrupts::goOn()
{
    if (stopped())
        return false;
    if (std::this_thread::get_id() != owner_)
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kEvery)
        return true;
    last_ = now;
    return ask();
}

bool Interrupts::goOnNow()
{
    if (stopped())
        return false;
    if (std::this_thread::get_id() != owner_)
        return true;
    last_ = std::chrono::steady_clock::now();
    return ask();
}

// The GIL taken whether or not this thread holds it already (numpy holds it
// through the loops of small arrays): PyGILState_Ensure knows.
bool Interrupts::ask()
{
    const PyGILState_STATE state = PyGILState_Ensure();
    const bool raised = PyErr_Occurred() != nullptr || PyErr_CheckSignals() != 0;
    PyGILState_Release(state);
    if (raised)
        stopped_.store(true, std::memory_order_relaxed);
    return !raised;
}

}  // namespace tavokpy
