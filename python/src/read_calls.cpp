// tavok._core's reading of texts: read_file() and read_buffer(), on threads
// with the GIL released, into an (N, 8) int32 array that owns its rows.

#define TAVOK_NUMPY_IMPORTED
#include "calls.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "interrupts.h"
#include "rows/rows.h"

namespace tavokpy {

namespace {

using ::tavok::rows::Report;
using ::tavok::rows::Rows;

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

}  // namespace

py::object readFile(py::bytes pathBytes, py::handle pathObject, int threads, bool strict)
{
    const std::string path = pathBytes;
    // The system would take the name only up to a NUL: the wrapper refuses
    // it first, so this is the last word.
    if (path.find('\0') != std::string::npos)
        throw py::value_error("read_file: embedded null byte");
    Rows rows;
    bool stopped = false;
    {
        py::gil_scoped_release unlocked;
        Interrupts watch;
        rows = ::tavok::rows::readFile(path.c_str(), threads, strict, watch);
        stopped = watch.stopped();
    }
    if (stopped || rows.error != 0 || rows.changed)
        std::free(rows.data);
    if (stopped)
        throw py::error_already_set();
    if (rows.error != 0) {
        errno = rows.error;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, pathObject.ptr());
        throw py::error_already_set();
    }
    if (rows.changed) {
        // Rows of neither the file before nor after: an error, as an
        // OSError names it, with the file.
        PyObject* error = PyObject_CallFunction(PyExc_OSError, "isO", EIO,
                                                "the file changed while it was read",
                                                pathObject.ptr());
        if (error != nullptr) {
            PyErr_SetObject(PyExc_OSError, error);
            Py_DECREF(error);
        }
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
    bool stopped = false;
    try {
        py::gil_scoped_release unlocked;
        Interrupts watch;
        rows = ::tavok::rows::readMemory(static_cast<const unsigned char*>(view.buf),
                                         static_cast<size_t>(view.len), threads, strict, watch);
        stopped = watch.stopped();
    } catch (...) {
        PyBuffer_Release(&view);
        throw;
    }
    PyBuffer_Release(&view);
    if (stopped) {
        std::free(rows.data);
        throw py::error_already_set();
    }
    return rowsResult(std::move(rows), strict);
}

}  // namespace tavokpy
