// tavok._core: the native half of the tavok package. The public names, their
// checks and their documentation are in tavok/__init__.py; here are the
// ufuncs themselves (numpy's C API: a generalized ufunc is something pybind11
// cannot make), and the functions that run on threads with the GIL released.

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <pybind11/pybind11.h>

#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "join.h"
#include "kernels.h"
#include "library.h"
#include "loops.h"
#include "reader.h"

#include "engine/fork_join.h"

namespace py = pybind11;

namespace tavokpy {
namespace {

// 128 bits, as GCC and Clang have them on 64-bit targets.
__extension__ typedef unsigned __int128 Unsigned128;
__extension__ typedef __int128 Signed128;

// Raises the ValueError for a value outside int32, from a loop that may be
// running without the GIL; numpy looks for it once the loop returns. Only
// the first value found is named.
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

// The gufunc loops, (4),(4)->(): steps holds the outer strides of a, b and
// the areas, then the core strides of a and b.
template <class T, bool Xyxy>
void pairsUfunc(char** args, const npy_intp* dims, const npy_intp* steps, void* name)
{
    Outside bad;
    if (!pairsRun<T, Xyxy>(args[0], steps[0], steps[3], args[1], steps[1], steps[4], args[2],
                           steps[2], static_cast<size_t>(dims[0]), bad))
        raiseOutside(bad, static_cast<const char*>(name));
}

// The element-wise loops over eight columns.
template <class T>
void columnsUfunc(char** args, const npy_intp* dims, const npy_intp* steps, void* name)
{
    const ptrdiff_t s[8] = {steps[0], steps[1], steps[2], steps[3],
                            steps[4], steps[5], steps[6], steps[7]};
    Outside bad;
    if (!columnsRun<T>(args, s, args[8], steps[8], static_cast<size_t>(dims[0]), bad))
        raiseOutside(bad, static_cast<const char*>(name));
}

// The loops each ufunc has: int32, int64 and uint64 coordinates, areas in
// uint64. Every other integer type reaches one of them by numpy's safe
// casts (uint32 to int64, the smaller ones to int32); floats, objects and
// strings reach none.
PyUFuncGenericFunction areaLoops[] = {pairsUfunc<int32_t, false>, pairsUfunc<int64_t, false>,
                                      pairsUfunc<uint64_t, false>};
PyUFuncGenericFunction xyxyLoops[] = {pairsUfunc<int32_t, true>, pairsUfunc<int64_t, true>,
                                      pairsUfunc<uint64_t, true>};
PyUFuncGenericFunction area8Loops[] = {columnsUfunc<int32_t>, columnsUfunc<int64_t>,
                                       columnsUfunc<uint64_t>};
char pairsTypes[] = {NPY_INT32,  NPY_INT32,  NPY_UINT64, NPY_INT64, NPY_INT64,
                     NPY_UINT64, NPY_UINT64, NPY_UINT64, NPY_UINT64};
char columnsTypes[] = {
    NPY_INT32,  NPY_INT32,  NPY_INT32,  NPY_INT32,  NPY_INT32,  NPY_INT32,  NPY_INT32,
    NPY_INT32,  NPY_UINT64, NPY_INT64,  NPY_INT64,  NPY_INT64,  NPY_INT64,  NPY_INT64,
    NPY_INT64,  NPY_INT64,  NPY_INT64,  NPY_UINT64, NPY_UINT64, NPY_UINT64, NPY_UINT64,
    NPY_UINT64, NPY_UINT64, NPY_UINT64, NPY_UINT64, NPY_UINT64, NPY_UINT64};
void* areaNames[] = {const_cast<char*>("tavok.area"), const_cast<char*>("tavok.area"),
                     const_cast<char*>("tavok.area")};
void* xyxyNames[] = {const_cast<char*>("tavok.area_xyxy"), const_cast<char*>("tavok.area_xyxy"),
                     const_cast<char*>("tavok.area_xyxy")};
void* area8Names[] = {const_cast<char*>("tavok.area8"), const_cast<char*>("tavok.area8"),
                      const_cast<char*>("tavok.area8")};

py::object ufunc(PyUFuncGenericFunction* loops, void** data, char* types, int nin,
                 const char* name, const char* doc, const char* signature)
{
    PyObject* u = PyUFunc_FromFuncAndDataAndSignature(loops, data, types, 3, nin, 1, PyUFunc_None,
                                                      name, doc, 0, signature);
    if (u == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(u);
}

PyArrayObject* asArray(const py::handle& h, const char* what)
{
    if (!PyArray_Check(h.ptr()))
        throw py::type_error(std::string(what) + " must be a numpy array");
    return reinterpret_cast<PyArrayObject*>(h.ptr());
}

// areas(pairs, out, threads): pairs an (N, 8) array of native integers, out
// a uint64 array of N, both with any strides; the wrapper has checked all
// that. Rows are shared among the threads in runs of whole cache lines.
template <class T>
bool areasOn(PyArrayObject* pairs, PyArrayObject* out, int threads, Outside& first)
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
    std::vector<Outside> bad(count);
    std::vector<char> ok(count, 1);
    const size_t step = (n / count + 7) / 8 * 8;
    forkJoin(static_cast<int>(count), [&](int k) {
        const size_t from = std::min(n, step * static_cast<size_t>(k));
        const size_t to = k + 1 == static_cast<int>(count) ? n : std::min(n, from + step);
        const ptrdiff_t i = static_cast<ptrdiff_t>(from);
        ok[static_cast<size_t>(k)] =
            pairsRun<T, false>(a + i * s0, s0, s1, a + i * s0 + 4 * s1, s0, s1, o + i * so, so,
                               to - from, bad[static_cast<size_t>(k)]);
    });
    for (size_t k = 0; k < count; ++k)
        if (!ok[k]) {
            first = bad[k];
            return false;
        }
    return true;
}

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
        switch (type) {
        case NPY_BYTE: ok = areasOn<signed char>(pairs, out, threads, bad); break;
        case NPY_SHORT: ok = areasOn<short>(pairs, out, threads, bad); break;
        case NPY_INT: ok = areasOn<int>(pairs, out, threads, bad); break;
        case NPY_LONG: ok = areasOn<long>(pairs, out, threads, bad); break;
        case NPY_LONGLONG: ok = areasOn<long long>(pairs, out, threads, bad); break;
        case NPY_UBYTE: ok = areasOn<unsigned char>(pairs, out, threads, bad); break;
        case NPY_USHORT: ok = areasOn<unsigned short>(pairs, out, threads, bad); break;
        case NPY_UINT: ok = areasOn<unsigned int>(pairs, out, threads, bad); break;
        case NPY_ULONG: ok = areasOn<unsigned long>(pairs, out, threads, bad); break;
        case NPY_ULONGLONG: ok = areasOn<unsigned long long>(pairs, out, threads, bad); break;
        default: known = false; break;
        }
    }
    if (!known)
        throw py::type_error("areas: pairs must be integers");
    if (!ok) {
        raiseOutside(bad, "tavok.areas");
        throw py::error_already_set();
    }
}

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

// The rows read, as an (N, 8) int32 array that owns them, and the reports.
py::object rowsResult(Rows&& rows, bool strict)
{
    PyObject* array;
    if (rows.count == 0) {
        std::free(rows.data);
        npy_intp dims[2] = {0, 8};
        array = PyArray_SimpleNew(2, dims, NPY_INT32);
    } else {
        npy_intp dims[2] = {static_cast<npy_intp>(rows.count), 8};
        array = PyArray_SimpleNewFromData(2, dims, NPY_INT32, rows.data);
        if (array == nullptr) {
            std::free(rows.data);
            throw py::error_already_set();
        }
        PyObject* owner = PyCapsule_New(rows.data, nullptr, [](PyObject* c) {
            std::free(PyCapsule_GetPointer(c, nullptr));
        });
        if (owner == nullptr || PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array), owner) < 0) {
            Py_XDECREF(owner);
            Py_DECREF(array);
            std::free(rows.data);
            throw py::error_already_set();
        }
    }
    if (array == nullptr)
        throw py::error_already_set();
    py::object result = py::reinterpret_steal<py::object>(array);
    if (!strict)
        return result;
    py::list reports;
    for (const Report& r : rows.reports)
        reports.append(py::make_tuple(r.line, py::str(r.text)));
    return py::make_tuple(result, reports);
}

py::object readFile(py::bytes pathBytes, py::handle pathObject, int threads, bool strict)
{
    const std::string path = pathBytes;
    Rows rows;
    int error = 0;
    {
        py::gil_scoped_release unlocked;
        rows = readPath(path, threads, strict, error);
    }
    if (error != 0) {
        errno = error;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, pathObject.ptr());
        throw py::error_already_set();
    }
    return rowsResult(std::move(rows), strict);
}

py::object readBuffer(py::handle source, int threads, bool strict)
{
    Py_buffer view;
    if (PyObject_GetBuffer(source.ptr(), &view, PyBUF_SIMPLE) < 0)
        throw py::error_already_set();
    Rows rows;
    try {
        py::gil_scoped_release unlocked;
        rows = readMemory(static_cast<const unsigned char*>(view.buf),
                          static_cast<size_t>(view.len), threads, strict);
    } catch (...) {
        PyBuffer_Release(&view);
        throw;
    }
    PyBuffer_Release(&view);
    return rowsResult(std::move(rows), strict);
}

// For the tests: the names of the levels this processor runs, and the
// areas of (N, 8) int32 rows (C-contiguous) at one of them, in tavok's
// order, as xyxy boxes, or as the eight columns of an (8, N) array.
py::list levelNames()
{
    py::list names;
    for (const Kernels* k : levels())
        names.append(k->name);
    return names;
}

void atLevel(const std::string& name, const std::string& how, py::handle inObject,
             py::handle outObject)
{
    const Kernels* chosenOne = nullptr;
    for (const Kernels* k : levels())
        if (name == k->name)
            chosenOne = k;
    if (chosenOne == nullptr)
        throw py::value_error("no level " + name + " here");
    PyArrayObject* in = asArray(inObject, "in");
    PyArrayObject* out = asArray(outObject, "out");
    if (PyArray_TYPE(in) != NPY_INT32 || PyArray_TYPE(out) != NPY_UINT64 ||
        !PyArray_IS_C_CONTIGUOUS(in) || !PyArray_IS_C_CONTIGUOUS(out) || PyArray_NDIM(in) != 2)
        throw py::value_error("atLevel: int32 in and uint64 out, C-contiguous");
    const auto* p = static_cast<const char*>(PyArray_DATA(in));
    auto* o = static_cast<uint64_t*>(PyArray_DATA(out));
    if (how == "columns") {
        const size_t n = static_cast<size_t>(PyArray_DIM(in, 1));
        if (PyArray_DIM(in, 0) != 8 || static_cast<size_t>(PyArray_SIZE(out)) != n)
            throw py::value_error("atLevel: columns are (8, N)");
        const int32_t* c[8];
        for (size_t k = 0; k < 8; ++k)
            c[k] = reinterpret_cast<const int32_t*>(p) + k * n;
        chosenOne->columns(c, o, n);
        return;
    }
    const size_t n = static_cast<size_t>(PyArray_DIM(in, 0));
    if (PyArray_DIM(in, 1) != 8 || static_cast<size_t>(PyArray_SIZE(out)) != n)
        throw py::value_error("atLevel: rows are (N, 8)");
    (how == "xyxy" ? chosenOne->xyxy : chosenOne->tavok)(p, 32, p + 16, 32, o, n);
}

}  // namespace
}  // namespace tavokpy

PYBIND11_MODULE(_core, m)
{
    using namespace tavokpy;
    if (_import_array() < 0 || _import_umath() < 0)
        throw py::error_already_set();
    m.attr("version") = libraryVersion();
    m.attr("area") = ufunc(areaLoops, areaNames, pairsTypes, 2, "area",
                           "The area two boxes share, as (x0, y0, x1, y1): upper left, lower right.",
                           "(4),(4)->()");
    m.attr("area_xyxy") = ufunc(xyxyLoops, xyxyNames, pairsTypes, 2, "area_xyxy",
                                "The area two boxes share, as (xmin, ymin, xmax, ymax).",
                                "(4),(4)->()");
    m.attr("area8") = ufunc(area8Loops, area8Names, columnsTypes, 8, "area8",
                            "The area two boxes share, from eight columns x0 y0 x1 y1 x2 y2 x3 y3.",
                            nullptr);
    m.def("areas", &areas);
    m.def("total", &total);
    m.def("read_file", &readFile);
    m.def("read_buffer", &readBuffer);
    m.def("levels", &levelNames);
    m.def("at_level", &atLevel);
    m.attr("chosen_level") = chosen().name;
    registerJoin(m);
}
