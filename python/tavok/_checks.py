"""What the public functions refuse, and how they say it: the kinds of
coordinates, out=, keywords, threads= and paths. Each check raises the
TypeError or ValueError the function's documentation lists, in its name."""

import numbers
import os

import numpy as np

PASSED_ON = frozenset(["axes", "axis", "keepdims", "order", "subok"])
INT32_MIN, INT32_MAX = int(np.iinfo(np.int32).min), int(np.iinfo(np.int32).max)
_KINDS = {"f": "floats", "c": "complex numbers", "b": "booleans", "O": "objects",
          "U": "strings", "S": "bytes", "M": "dates", "m": "time deltas"}


def outside(name, value):
    """The ValueError for a coordinate outside int32."""
    return ValueError(f"{name}: coordinate {value} is outside int32 "
                      f"({INT32_MIN} to {INT32_MAX})")


def answers_ufuncs_itself(x):
    """Whether x is an array of another library (dask, pandas, xarray) that
    applies a numpy ufunc itself, lazily or with its own index."""
    method = getattr(type(x), "__array_ufunc__", None)
    return method is not None and method is not np.ndarray.__array_ufunc__


def is_dask(x):
    return type(x).__module__.split(".")[0] == "dask" and hasattr(x, "dask")


def is_uint64(dtype):
    """Whether dtype is uint64 in either byte order: numpy compares '>u8'
    unequal to np.uint64."""
    return isinstance(dtype, np.dtype) and dtype.kind == "u" and dtype.itemsize == 8


def check_dtype(dtype, name, what):
    if dtype.kind not in "iu":
        kind = _KINDS.get(dtype.kind, str(dtype))
        raise TypeError(f"{name}: {what} must be integers, not {kind} ({dtype}); "
                        "tavok never rounds, so convert them yourself if you mean to")


def python_ints(x):
    """The values of x as a flat list of Python ints, if x is not an array
    but holds Python ints that numpy keeps as objects or floats (past int64,
    or past it beside negative ones); else None."""
    if isinstance(x, np.ndarray) or hasattr(x, "__array__") or hasattr(x, "__array_interface__"):
        return None
    try:
        values = np.asarray(x, dtype=object).ravel().tolist()
    except (TypeError, ValueError):
        return None
    if values and all(isinstance(v, numbers.Integral) and not isinstance(v, (bool, np.bool_))
                      for v in values):
        return [int(v) for v in values]
    return None


def coordinates(x, name, what):
    """x as an array of integers, or a TypeError, or for Python ints that
    fit no integer dtype, the ValueError that names the first outside int32."""
    if answers_ufuncs_itself(x):
        dtype = getattr(x, "dtype", None)
        if isinstance(dtype, np.dtype):
            check_dtype(dtype, name, what)
        return x
    array = np.asarray(x)
    if array.dtype.kind in "Of":
        values = python_ints(x)
        if values is not None:
            bad = [v for v in values if not INT32_MIN <= v <= INT32_MAX]
            if bad:
                raise outside(name, bad[0])
    check_dtype(array.dtype, name, what)
    return array


def as_int32(array, name):
    """An integer array as a C-contiguous native int32 one, or the
    ValueError that names its first coordinate outside int32."""
    if not array.dtype.isnative:
        array = array.astype(array.dtype.newbyteorder("="))
    if array.dtype.itemsize >= 4 and array.size:
        # Compared in the array's own type, so that no value is rounded.
        low = array.dtype.type(INT32_MIN) if array.dtype.kind == "i" else None
        high = array.dtype.type(INT32_MAX)
        beyond = array > high
        if low is not None:
            beyond |= array < low
        if beyond.any():
            raise outside(name, array.flat[np.flatnonzero(beyond)[0]])
    return np.ascontiguousarray(array, dtype=np.int32)


def check_out(out, name):
    """out= as numpy takes it, an array or a tuple of one, which must be uint64:
    numpy's casting would otherwise write areas of 2**63 and more as negative
    int64, or round them into floats."""
    if isinstance(out, tuple):
        if len(out) != 1:
            raise TypeError(f"{name}: out= takes one array, not {len(out)}")
        out = out[0]
    if out is None:
        return None
    if answers_ufuncs_itself(out) or not isinstance(out, np.ndarray):
        raise TypeError(f"{name}: out= must be a numpy array, not {type(out).__name__}")
    if not is_uint64(out.dtype):
        raise TypeError(f"{name}: out= must be a uint64 array, not {out.dtype}: "
                        "areas reach 18446744065119617025")
    return out


def check_kwargs(kwargs, name):
    for key in kwargs:
        if key not in PASSED_ON:
            if key in ("dtype", "signature", "sig", "casting", "extobj"):
                raise TypeError(f"{name}: {key}= is not taken: the coordinates are integers, "
                                "the areas uint64, and nothing is cast another way")
            raise TypeError(f"{name}() got an unexpected keyword argument '{key}'")


def thread_count(threads, name):
    if threads is None:
        try:
            return max(1, len(os.sched_getaffinity(0)))
        except (AttributeError, OSError):
            return max(1, os.cpu_count() or 1)
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral):
        raise TypeError(f"{name}: threads= must be an int, not {type(threads).__name__}")
    if threads < 1:
        raise ValueError(f"{name}: threads= must be at least 1, not {threads}")
    return min(int(threads), 1024)


def encoded_path(path, name):
    """A str or os.PathLike path as the bytes the system takes, refused with
    ValueError where it holds a NUL, as open() refuses it: the system would
    read the name only up to there."""
    path = os.fspath(path)
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError(f"{name}: embedded null byte in the path {path!r}")
    return encoded
