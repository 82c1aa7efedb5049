// numpy's C API, as every file of the module includes it: one table of its
// functions for the whole module, filled by module.cpp at import (the
// others define TAVOK_NUMPY_IMPORTED before including this).

#pragma once

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL tavok_ARRAY_API
#define PY_UFUNC_UNIQUE_SYMBOL tavok_UFUNC_API
#if defined(TAVOK_NUMPY_IMPORTED)
#define NO_IMPORT_ARRAY
#define NO_IMPORT_UFUNC
#endif

#include <pybind11/pybind11.h>

#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>
