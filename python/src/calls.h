// What the module's functions over whole arrays and texts share, and the
// functions themselves, which module.cpp makes tavok._core's.

#pragma once

#include "numpy_api.h"

#include "loops.h"

namespace tavokpy {

namespace py = pybind11;

// Raises the ValueError for a value outside int32, from a loop that may be
// running without the GIL; numpy looks for it once the loop returns. Only
// the first value found is named.
void raiseOutside(const Outside& bad, const char* name);

// h as the numpy array it must be, or a TypeError.
PyArrayObject* asArray(const py::handle& h, const char* what);

// areas(pairs, out, threads), total(values), read_file(path, name, threads,
// strict) and read_buffer(source, threads, strict), as tavok/__init__.py
// calls them.
void areas(py::handle pairsObject, py::handle outObject, int threads);
py::object total(py::handle valuesObject);
py::object readFile(py::bytes pathBytes, py::handle pathObject, int threads, bool strict);
py::object readBuffer(py::handle source, int threads, bool strict);

}  // namespace tavokpy
