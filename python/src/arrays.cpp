// tavok._core's functions over whole arrays: areas(), on threads, and
// total(), each with the GIL released, and the refusals they share with the
// ufuncs.

#define TAVOK_NUMPY_IMPORTED
#include "calls.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "interrupts.h"
#include "loops.h"

#include "engine/fork_join.h"

namespace tavokpy {

namespace {

// 128 bits, as GCC and Clang have them on 64-bit targets.
__extension__ typedef unsigned __int128 Unsigned128;
__extension__ typedef __int128 Signed128;

}  // namespace

void raiseOutside(const Outside& bad, const char* name)
{
    const PyGILState_STATE state = PyGILState_Ensure();
    if (!PyErr_Occurred()) {
        if (bad.isUnsigned)
            PyErr_Format(PyExc_ValueError,
                         "%s: coordinate %llu is outside int32 (-2147483648 to 2147483647)", name,
                         bad.unsignedValue);
        else
            PyErr_Format(PyExc_ValueError,
                         "%s: coordinate %lld is outside int32 (-2147483648 to 2147483647)", name,
                         bad.value);
    }
    PyGILState_Release(state);
}

PyArrayObject* asArray(const py::handle& h, const char* what)
{
    if (!PyArray_Check(h.ptr()))
        throw py::type_error(std::string(what) + " must be a numpy array");
    return reinterpret_cast<PyArrayObject*>(h.ptr());
}

namespace {

// pairs an (N, 8) array of native integers, out a uint64 array of N, both
// with any strides; the wrapper has checked all that. The threads take runs
// of kLong rows in turn, whole cache lines of areas each, until none are
// left or a value outside int32 or a signal stops them; of the runs that
// found a value outside, the first names it, as one thread would.
template <class T>
bool areasOn(PyArrayObject* pairs, PyArrayObject* out, int threads, Interrupts& watch,
             Outside& first)
{
    const size_t n = static_cast<size_t>(PyArray_DIM(pairs, 0));
    const ptrdiff_t s0 = PyArray_STRIDE(pairs, 0), s1 = PyArray_STRIDE(pairs, 1);
    const ptrdiff_t so = PyArray_STRIDE(out, 0);
    const char* a = PyArray_BYTES(pairs);
    char* o = PyArray_BYTES(out);
    const size_t least = 1 << 16;
    size_t count = threads < 1 ? 1 : static_cast<size_t>(threads);
    if (count > 1 && n / count < least)
        count = n / least > 1 ? n / least : 1;
    const size_t runs = (n + kLong - 1) / kLong;
    count = std::min(count, std::max<size_t>(runs, 1));
    std::atomic<size_t> next{0};
    std::atomic<bool> outside{false};
    // Each thread's value outside, and the run it was found in.
    std::vector<Outside> bad(count);
    std::vector<size_t> badRun(count, runs);
    ::tavok::forkJoin(static_cast<int>(count), [&](int k) {
        const size_t t = static_cast<size_t>(k);
        for (size_t r; !outside.load(std::memory_order_relaxed) && watch.goOn() &&
                       (r = next.fetch_add(1, std::memory_order_relaxed)) < runs;) {
            const size_t from = r * kLong, to = std::min(n, from + kLong);
            const ptrdiff_t i = static_cast<ptrdiff_t>(from);
            if (!pairsRun<T, false>(a + i * s0, s0, s1, a + i * s0 + 4 * s1, s0, s1, o + i * so,
                                    so, to - from, bad[t], &watch) &&
                bad[t].found) {
                badRun[t] = r;
                outside.store(true, std::memory_order_relaxed);
            }
        }
    });
    // Runs are taken in order: every run before the first found outside was
    // done to its end.
    const size_t at = static_cast<size_t>(std::min_element(badRun.begin(), badRun.end()) -
                                          badRun.begin());
    if (badRun[at] < runs) {
        first = bad[at];
        return false;
    }
    return !watch.stopped();
}

}  // namespace

void areas(py::handle pairsObject, py::handle outObject, int threads)
{
    PyArrayObject* pairs = asArray(pairsObject, "pairs");
    PyArrayObject* out = asArray(outObject, "out");
    if (PyArray_NDIM(pairs) != 2 || PyArray_DIM(pairs, 1) != 8 || PyArray_NDIM(out) != 1 ||
        PyArray_DIM(out, 0) != PyArray_DIM(pairs, 0) || PyArray_TYPE(out) != NPY_UINT64 ||
        !PyArray_ISNOTSWAPPED(pairs) || !PyArray_ISNOTSWAPPED(out) || !PyArray_ISWRITEABLE(out))
        throw py::value_error("areas: pairs must be (N, 8) and out a writeable uint64 (N,)");
    Outside bad;
    bool ok = true, known = true;
    const int type = PyArray_TYPE(pairs);
    {
        py::gil_scoped_release unlocked;
        Interrupts watch;
        switch (type) {
        case NPY_BYTE: ok = areasOn<signed char>(pairs, out, threads, watch, bad); break;
        case NPY_SHORT: ok = areasOn<short>(pairs, out, threads, watch, bad); break;
        case NPY_INT: ok = areasOn<int>(pairs, out, threads, watch, bad); break;
        case NPY_LONG: ok = areasOn<long>(pairs, out, threads, watch, bad); break;
        case NPY_LONGLONG: ok = areasOn<long long>(pairs, out, threads, watch, bad); break;
        case NPY_UBYTE: ok = areasOn<unsigned char>(pairs, out, threads, watch, bad); break;
        case NPY_USHORT: ok = areasOn<unsigned short>(pairs, out, threads, watch, bad); break;
        case NPY_UINT: ok = areasOn<unsigned int>(pairs, out, threads, watch, bad); break;
        case NPY_ULONG: ok = areasOn<unsigned long>(pairs, out, threads, watch, bad); break;
        case NPY_ULONGLONG:
            ok = areasOn<unsigned long long>(pairs, out, threads, watch, bad);
            break;
        default: known = false; break;
        }
    }
    if (!known)
        throw py::type_error("areas: pairs must be integers");
    if (!ok) {
        // A signal's exception is set already; a value outside is named.
        if (bad.found)
            raiseOutside(bad, "tavok.areas");
        throw py::error_already_set();
    }
}

namespace {

// The exact sum of an integer array's values, in 128 bits: 2^64 values of
// up to 2^64 - 1 each would be needed to overflow it.
template <class T>
void sumOf(NpyIter* iter, Unsigned128& total, Signed128& signedTotal)
{
    NpyIter_IterNextFunc* next = NpyIter_GetIterNext(iter, nullptr);
    char** data = NpyIter_GetDataPtrArray(iter);
    const npy_intp* stride = NpyIter_GetInnerStrideArray(iter);
    const npy_intp* size = NpyIter_GetInnerLoopSizePtr(iter);
    do {
        const char* p = data[0];
        const npy_intp s = stride[0];
        const npy_intp n = *size;
        std::conditional_t<std::is_unsigned_v<T>, Unsigned128, Signed128> t = 0;
        for (npy_intp i = 0; i < n; ++i, p += s) {
            T v;
            std::memcpy(&v, p, sizeof v);
            t += v;
        }
        if constexpr (std::is_unsigned_v<T>)
            total += t;
        else
            signedTotal += t;
    } while (next(iter));
}

}  // namespace

py::object total(py::handle valuesObject)
{
    PyArrayObject* values = asArray(valuesObject, "values");
    if (PyArray_SIZE(values) == 0)
        return py::int_(0);
    NpyIter* iter = NpyIter_New(values,
                                NPY_ITER_READONLY | NPY_ITER_EXTERNAL_LOOP | NPY_ITER_BUFFERED |
                                    NPY_ITER_GROWINNER,
                                NPY_KEEPORDER, NPY_NO_CASTING, nullptr);
    if (iter == nullptr)
        throw py::error_already_set();
    Unsigned128 sum = 0;
    Signed128 signedSum = 0;
    const int type = PyArray_TYPE(values);
    bool known = true;
    {
        py::gil_scoped_release unlocked;
        switch (type) {
        case NPY_BYTE: sumOf<signed char>(iter, sum, signedSum); break;
        case NPY_SHORT: sumOf<short>(iter, sum, signedSum); break;
        case NPY_INT: sumOf<int>(iter, sum, signedSum); break;
        case NPY_LONG: sumOf<long>(iter, sum, signedSum); break;
        case NPY_LONGLONG: sumOf<long long>(iter, sum, signedSum); break;
        case NPY_UBYTE: sumOf<unsigned char>(iter, sum, signedSum); break;
        case NPY_USHORT: sumOf<unsigned short>(iter, sum, signedSum); break;
        case NPY_UINT: sumOf<unsigned int>(iter, sum, signedSum); break;
        case NPY_ULONG: sumOf<unsigned long>(iter, sum, signedSum); break;
        case NPY_ULONGLONG: sumOf<unsigned long long>(iter, sum, signedSum); break;
        default: known = false; break;
        }
    }
    NpyIter_Deallocate(iter);
    if (!known)
        throw py::type_error("total: values must be integers");
    // Unsigned and signed totals are never both used: one of them is 0.
    const bool negative = signedSum < 0;
    Unsigned128 magnitude =
        sum + (negative ? -static_cast<Unsigned128>(signedSum)
                        : static_cast<Unsigned128>(signedSum));
    py::int_ high(static_cast<unsigned long long>(magnitude >> 64));
    py::int_ low(static_cast<unsigned long long>(magnitude));
    py::object result = (high.attr("__lshift__")(64)).attr("__or__")(low);
    return negative ? result.attr("__neg__")() : result;
}


}  // namespace tavokpy
