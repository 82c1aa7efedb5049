// overlaps(a, b, threads): the library's overlap join on (N, 4) int32
// arrays, C-contiguous and native, b None for a against itself; the wrapper
// in tavok/join.py has checked and converted them. The join runs with the
// GIL released, on a thread of its own where there are threads, while this
// one looks for signals every few milliseconds: Ctrl-C stops it, and
// KeyboardInterrupt is raised once its threads have ended.

#include "join.h"

#include <pybind11/numpy.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>

#include "join/join.h"

namespace py = pybind11;

namespace tavokpy {
namespace {

using Int32Array = py::array_t<int32_t, py::array::c_style>;

::tavok::join::Boxes boxesOf(const Int32Array& a)
{
    if (a.ndim() != 2 || a.shape(1) != 4)
        throw py::value_error("overlaps: boxes must be (N, 4)");
    return {a.data(), static_cast<size_t>(a.shape(0))};
}

// A column handed over to numpy, which frees it when the array goes.
template <class T>
py::array column(::tavok::join::Buffer<T>& b, size_t count)
{
    T* data = b.release();
    if (data == nullptr)
        return py::array_t<T>(0);
    py::capsule owner(data, [](void* p) { std::free(p); });
    return py::array_t<T>({static_cast<py::ssize_t>(count)}, {static_cast<py::ssize_t>(sizeof(T))},
                          data, owner);
}

// Runs the join on a thread of its own, and looks for signals here while
// it runs. Gives the error a signal handler raised, if one did.
std::optional<py::error_already_set> joinWatched(const ::tavok::join::Boxes& a,
                                                 const ::tavok::join::Boxes* b,
                                                 ::tavok::join::Settings& settings,
                                                 ::tavok::join::Overlaps& result)
{
    std::atomic<bool> stop{false};
    settings.stop = &stop;
    std::optional<py::error_already_set> raised;
    std::exception_ptr failed;
    py::gil_scoped_release released;
#if TAVOK_THREADS
    std::mutex m;
    std::condition_variable ended;
    bool done = false;
    const auto work = [&] {
        try {
            result = ::tavok::join::overlaps(a, b, settings);
        } catch (...) {
            failed = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(m);
        done = true;
        ended.notify_all();
    };
    std::thread worker;
    try {
        worker = std::thread(work);
    } catch (const std::system_error&) {
        work();  // no thread to be had: the join runs here, deaf to signals
    }
    std::unique_lock<std::mutex> lock(m);
    while (!ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
        if (raised)
            continue;
        lock.unlock();
        {
            py::gil_scoped_acquire held;
            if (PyErr_CheckSignals() != 0) {
                raised.emplace();
                stop = true;
            }
        }
        lock.lock();
    }
    lock.unlock();
    if (worker.joinable())
        worker.join();
#else
    try {
        result = ::tavok::join::overlaps(a, b, settings);
    } catch (...) {
        failed = std::current_exception();
    }
#endif
    if (raised)
        return raised;
    if (failed)
        std::rethrow_exception(failed);
    return std::nullopt;
}

py::tuple overlaps(const Int32Array& a, py::object bObject, int threads)
{
    const ::tavok::join::Boxes first = boxesOf(a);
    const bool two = !bObject.is_none();
    Int32Array b;
    ::tavok::join::Boxes second;
    if (two) {
        b = bObject.cast<Int32Array>();
        second = boxesOf(b);
    }
    ::tavok::join::Settings settings;
    settings.threads = threads;
    ::tavok::join::Overlaps o;
    std::optional<py::error_already_set> raised = joinWatched(first, two ? &second : nullptr, settings, o);
    if (raised)
        throw std::move(*raised);
    return py::make_tuple(column(o.first, o.count), column(o.second, o.count),
                          column(o.areas, o.count));
}

}  // namespace

void registerJoin(py::module_& m)
{
    m.def("overlaps", &overlaps, py::arg("a"), py::arg("b").none(true), py::arg("threads"));
}

}  // namespace tavokpy
