// tavok._core: the native half of the tavok package. The public names, their
// checks and their documentation are in tavok/__init__.py; here are the
// ufuncs themselves (numpy's C API: a generalized ufunc is something pybind11
// cannot make), and the table of its names; the functions over whole arrays
// and texts, which run on threads with the GIL released, are in arrays.cpp
// and read_calls.cpp.

#include "calls.h"

#include <string>

#include "interrupts.h"
#include "join.h"
#include "kernels.h"
#include "library.h"
#include "loops.h"

namespace tavokpy {
namespace {

// The gufunc loops, (4),(4)->(): steps holds the outer strides of a, b and
// the areas, then the core strides of a and b. numpy calls a loop once for
// all of an array it need not copy, or for each of its buffers of some
// thousands: a long call stops for Ctrl-C, and the error set then is raised
// once numpy's other calls are done, as a value outside int32 is.
template <class T, bool Xyxy>
void pairsUfunc(char** args, const npy_intp* dims, const npy_intp* steps, void* name)
{
    Outside bad;
    Interrupts watch;
    if (!pairsRun<T, Xyxy>(args[0], steps[0], steps[3], args[1], steps[1], steps[4], args[2],
                           steps[2], static_cast<size_t>(dims[0]), bad, &watch) &&
        bad.found)
        raiseOutside(bad, static_cast<const char*>(name));
}

// The element-wise loops over eight columns.
template <class T>
void columnsUfunc(char** args, const npy_intp* dims, const npy_intp* steps, void* name)
{
    const ptrdiff_t s[8] = {steps[0], steps[1], steps[2], steps[3],
                            steps[4], steps[5], steps[6], steps[7]};
    Outside bad;
    Interrupts watch;
    if (!columnsRun<T>(args, s, args[8], steps[8], static_cast<size_t>(dims[0]), bad, &watch) &&
        bad.found)
        raiseOutside(bad, static_cast<const char*>(name));
}

// The loops each ufunc has: int32, int64 and uint64 coordinates, areas in
// uint64. Every other integer type reaches one of them by numpy's safe
// casts (uint32 to int64, the smaller ones to int32); floats, objects and
// strings reach none.
PyUFuncGenericFunction areaLoops[] = {pairsUfunc<int32_t, false>, pairsUfunc<int64_t, false>,
                                      pairsUfunc<uint64_t, false>};
// These stand in the same order of types as areaLoops, because both ufuncs share pairsTypes.
PyUFuncGenericFunction xyxyLoops[] = {pairsUfunc<int32_t, true>, pairsUfunc<int64_t, true>,
                                      pairsUfunc<uint64_t, true>};
PyUFuncGenericFunction area8Loops[] = {columnsUfunc<int32_t>, columnsUfunc<int64_t>,
                                       columnsUfunc<uint64_t>};
// Read in threes, two inputs and then the output, with the j-th three describing the j-th loop.
// numpy takes the first loop the inputs can be safely cast to, so int32 must come before int64 for
// int32 arrays to go without conversion.
char pairsTypes[] = {NPY_INT32,  NPY_INT32,  NPY_UINT64, NPY_INT64, NPY_INT64,
                     NPY_UINT64, NPY_UINT64, NPY_UINT64, NPY_UINT64};
// The same in runs of nine: eight inputs, then the output. An entry added or lost here shifts the
// types of every loop after it.
char columnsTypes[] = {
    NPY_INT32,  NPY_INT32,  NPY_INT32,  NPY_INT32,  NPY_INT32,  NPY_INT32,  NPY_INT32,
    NPY_INT32,  NPY_UINT64, NPY_INT64,  NPY_INT64,  NPY_INT64,  NPY_INT64,  NPY_INT64,
    NPY_INT64,  NPY_INT64,  NPY_INT64,  NPY_UINT64, NPY_UINT64, NPY_UINT64, NPY_UINT64,
    NPY_UINT64, NPY_UINT64, NPY_UINT64, NPY_UINT64, NPY_UINT64, NPY_UINT64};
// numpy passes entry j to loop j as its last argument, where it becomes the name in the
// ValueError. The const_cast only suits numpy's void* table; the loops read the text and do not
// write it.
void* areaNames[] = {const_cast<char*>("tavok.area"), const_cast<char*>("tavok.area"),
                     const_cast<char*>("tavok.area")};
void* xyxyNames[] = {const_cast<char*>("tavok.area_xyxy"), const_cast<char*>("tavok.area_xyxy"),
                     const_cast<char*>("tavok.area_xyxy")};
void* area8Names[] = {const_cast<char*>("tavok.area8"), const_cast<char*>("tavok.area8"),
                      const_cast<char*>("tavok.area8")};

// numpy keeps the pointers to loops, data and types rather than copies, so these arrays must live
// as long as the ufunc: hence the tables at namespace scope. A null signature makes an ordinary
// element-wise ufunc.
py::object ufunc(PyUFuncGenericFunction* loops, void** data, char* types, int nin,
                 const char* name, const char* doc, const char* signature)
{
    // The 3 is the number of loops and must match the length of each table; the 1 is the single
    // output. PyUFunc_None says the operation has no identity element.
    PyObject* u = PyUFunc_FromFuncAndDataAndSignature(loops, data, types, 3, nin, 1, PyUFunc_None,
                                                      name, doc, 0, signature);
    if (u == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(u);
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
    // Only a level that levels() lists can be picked, so a name it does not know ends in the
    // ValueError below.
    for (const Kernels* k : levels())
        if (name == k->name)
            chosenOne = k;
    if (chosenOne == nullptr)
        throw py::value_error("no level " + name + " here");
    PyArrayObject* in = asArray(inObject, "in");
    PyArrayObject* out = asArray(outObject, "out");
    // The kernels are called below with fixed strides, which hold only for contiguous arrays.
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
        // In C order column k begins k * n values in: with n = 100, column 2 starts at value 200,
        // which is byte 800.
        for (size_t k = 0; k < 8; ++k)
            c[k] = reinterpret_cast<const int32_t*>(p) + k * n;
        chosenOne->columns(c, o, n);
        return;
    }
    // Each row is 32 bytes, with its second box 16 bytes in. Any `how` other than "columns" and
    // "xyxy" means tavok's order.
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
    m.attr("__version__") = libraryVersion();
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
