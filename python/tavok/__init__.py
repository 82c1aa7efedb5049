"""The exact area two axis-parallel boxes with integer corners share.

Every box is four int32 coordinates. In tavok's own order, the order of
tavok-batch's lines, a box is ``(x0, y0, x1, y1)``: its upper left corner
(the smaller x, the larger y) and then its lower right one, with the y axis
pointing up; a pair is two boxes, eight numbers ``x0 y0 x1 y1 x2 y2 x3 y3``.
Corners are never reordered: a box given another way has an area of 0.
``area_xyxy`` takes boxes as ``(xmin, ymin, xmax, ymax)`` instead, as most
vision code has them.

Areas are uint64 and exact over the whole int32 range, up to
(2**32 - 1)**2 = 18446744065119617025::

    >>> import numpy as np, tavok
    >>> tavok.area([0, 10, 10, 0], [5, 15, 15, 5])
    25
    >>> a = np.array([[0, 10, 10, 0], [-5, 5, 5, -5]])
    >>> tavok.area(a, [5, 15, 15, 5])              # one box against many
    array([25,  0], dtype=uint64)
    >>> tavok.area(a[:, None], a[None]).shape      # every box against every box
    (2, 2)
    >>> tavok.areas(np.array([[0, 10, 10, 0, 5, 15, 15, 5]]))
    array([25], dtype=uint64)
    >>> tavok.total(tavok.area(a[:, None], a[None]))   # exact, where .sum() can wrap
    250

Coordinates are integers of any type; a value outside int32 is refused with
ValueError, naming it. Floats, booleans, objects and strings are refused
with TypeError: nothing is ever rounded. Areas written to ``out=`` must go
to a uint64 array.
"""

import numbers
import os

import numpy as np

from . import _core

__version__ = _core.version
__all__ = ["area", "area_xyxy", "area8", "areas", "total", "read", "overlaps", "overlaps_xyxy"]

#: The ufuncs themselves, for code that wants a numpy.ufunc: they refuse
#: floats, objects and strings, and values outside int32, on their own.
ufuncs = {"area": _core.area, "area_xyxy": _core.area_xyxy, "area8": _core.area8}

_PASSED_ON = frozenset(["axes", "axis", "keepdims", "order", "subok"])
_INT32_MAX = np.iinfo(np.int32).max


def _answers_ufuncs_itself(x):
    """Whether x is an array of another library (dask, pandas, xarray) that
    applies a numpy ufunc itself, lazily or with its own index."""
    method = getattr(type(x), "__array_ufunc__", None)
    return method is not None and method is not np.ndarray.__array_ufunc__


def _check_dtype(dtype, name, what):
    if dtype.kind not in "iu":
        kind = {"f": "floats", "c": "complex numbers", "b": "booleans", "O": "objects",
                "U": "strings", "S": "bytes", "M": "dates", "m": "time deltas"}.get(dtype.kind, str(dtype))
        raise TypeError(f"{name}: {what} must be integers, not {kind} ({dtype}); "
                        "tavok never rounds, so convert them yourself if you mean to")


def _coordinates(x, name, what):
    """x as an array of integers, or a TypeError."""
    if _answers_ufuncs_itself(x):
        dtype = getattr(x, "dtype", None)
        if isinstance(dtype, np.dtype):
            _check_dtype(dtype, name, what)
        return x
    array = np.asarray(x)
    _check_dtype(array.dtype, name, what)
    return array


def _check_out(out, name):
    """out= as numpy takes it, an array or a tuple of one, which must be uint64:
    numpy's casting would otherwise write areas of 2**63 and more as negative
    int64, or round them into floats."""
    if isinstance(out, tuple):
        if len(out) != 1:
            raise TypeError(f"{name}: out= takes one array, not {len(out)}")
        out = out[0]
    if out is None:
        return None
    if _answers_ufuncs_itself(out):
        raise TypeError(f"{name}: out= must be a numpy array, not {type(out).__name__}")
    if not isinstance(out, np.ndarray):
        raise TypeError(f"{name}: out= must be a numpy array, not {type(out).__name__}")
    if out.dtype.kind != "u" or out.dtype.itemsize != 8:
        raise TypeError(f"{name}: out= must be a uint64 array, not {out.dtype}: "
                        "areas reach 18446744065119617025")
    return out


def _check_kwargs(kwargs, name):
    for key in kwargs:
        if key not in _PASSED_ON:
            if key in ("dtype", "signature", "sig", "casting", "extobj"):
                raise TypeError(f"{name}: {key}= is not taken: the coordinates are integers, "
                                "the areas uint64, and nothing is cast another way")
            raise TypeError(f"{name}() got an unexpected keyword argument '{key}'")


def _mixed_unsigned(args):
    """Whether uint64 coordinates stand beside signed ones, for which numpy has
    no common integer type; the loop is then the int64 one, once the uint64
    values are known to fit."""
    kinds = {a.dtype.kind for a in args if isinstance(a, np.ndarray)}
    return (any(isinstance(a, np.ndarray) and a.dtype == np.uint64 for a in args)
            and "i" in kinds)


def _is_dask(x):
    return type(x).__module__.split(".")[0] == "dask" and hasattr(x, "dask")


def _call(ufunc, name, args, out, where, kwargs):
    _check_kwargs(kwargs, name)
    out = _check_out(out, name)
    args = tuple(_coordinates(a, name, "coordinates") for a in args)
    if ufunc.signature and any(_is_dask(a) for a in args) and out is None and where is True:
        # dask cannot guess a gufunc's dtype when its core dimensions are of
        # a fixed size: it is told, and each block comes back through here.
        from . import dask as tavok_dask

        return tavok_dask.gufunc(ufunc.__name__, *args, **kwargs)
    if out is not None:
        kwargs["out"] = out
    if where is not True:
        kwargs["where"] = where
    if _mixed_unsigned(args):
        for a in args:
            if a.dtype == np.uint64 and a.size and a.max() > _INT32_MAX:
                raise ValueError(f"{name}: coordinate {a.max()} is outside int32 "
                                 "(-2147483648 to 2147483647)")
        kwargs["signature"] = (np.int64,) * ufunc.nin + (np.uint64,)
        kwargs["casting"] = "unsafe"
    return ufunc(*args, **kwargs)


def _columns(a, b, xyxy):
    """The eight columns of pairs of boxes, as views, in tavok's order."""
    if xyxy:
        order_a, order_b = (a[..., 0], a[..., 3], a[..., 2], a[..., 1]), (b[..., 0], b[..., 3], b[..., 2], b[..., 1])
    else:
        order_a, order_b = (a[..., k] for k in range(4)), (b[..., k] for k in range(4))
    return (*order_a, *order_b)


def _pairs_call(ufunc, name, a, b, out, where, kwargs, xyxy):
    if where is True:
        return _call(ufunc, name, (a, b), out, True, kwargs)
    # A gufunc takes no where=; the element-wise ufunc over the boxes'
    # columns does, with the same broadcasting and no copy.
    a = _coordinates(a, name, "coordinates")
    b = _coordinates(b, name, "coordinates")
    for box in (a, b):
        if np.ndim(box) == 0 or np.shape(box)[-1] != 4:
            raise ValueError(f"{name}: a box is 4 coordinates, not an array of shape {np.shape(box)}")
    if set(kwargs) - {"order", "subok"}:
        raise TypeError(f"{name}: where= cannot be given with {', '.join(sorted(kwargs))}=")
    return _call(_core.area8, name, _columns(a, b, xyxy), out, where, kwargs)


def area(a, b, /, out=None, *, where=True, **kwargs):
    """The area boxes a and b share, as a generalized ufunc (4),(4)->().

    Boxes are ``(x0, y0, x1, y1)``: the upper left corner, then the lower
    right (y pointing up). a and b broadcast as numpy arrays do over all but
    their last axis, which is the box: pairs of rows, one box against many,
    or every box against every other (``area(a[:, None], b[None])``).
    Gives uint64, or writes into ``out=`` (uint64 only); ``where=`` leaves
    the areas it is False for as they were. ``axes=``, ``axis=``,
    ``keepdims=``, ``order=`` and ``subok=`` work as for any gufunc.

    >>> area([0, 10, 10, 0], [5, 15, 15, 5])
    25
    >>> area([0, 10, 10, 0], [10, 10, 20, 0])     # they only touch
    0
    >>> area([10, 10, 0, 0], [0, 10, 10, 0])      # corners the other way: no box
    0
    """
    return _pairs_call(_core.area, "tavok.area", a, b, out, where, kwargs, False)


def area_xyxy(a, b, /, out=None, *, where=True, **kwargs):
    """As area(), for boxes given as ``(xmin, ymin, xmax, ymax)``.

    >>> area_xyxy([0, 0, 10, 10], [5, 5, 15, 15])
    25
    >>> area_xyxy([10, 0, 0, 10], [0, 0, 10, 10])  # xmin above xmax: no box
    0
    """
    return _pairs_call(_core.area_xyxy, "tavok.area_xyxy", a, b, out, where, kwargs, True)


def area8(x0, y0, x1, y1, x2, y2, x3, y3, /, out=None, *, where=True, **kwargs):
    """The area of each pair given as eight columns, element-wise: the
    first box is (x0, y0) to (x1, y1), the second (x2, y2) to (x3, y3).

    Any eight arrays that broadcast together; pandas Series give a uint64
    Series with their index, dask arrays a dask array, computed when asked.

    >>> area8(0, 10, 10, 0, 5, 15, 15, 5)
    25
    """
    return _call(_core.area8, "tavok.area8", (x0, y0, x1, y1, x2, y2, x3, y3), out, where, kwargs)


def _thread_count(threads, name):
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


def areas(pairs, /, out=None, *, threads=None):
    """The area of each row of an (N, 8) array of pairs, in the order of
    tavok-batch's lines (``x0 y0 x1 y1 x2 y2 x3 y3``), as uint64 (N,).

    Runs on ``threads`` threads (default: every processor this process may
    run on) with the GIL released; writes into ``out=``, a uint64 array of N,
    when given.

    >>> areas([[0, 10, 10, 0, 5, 15, 15, 5], [0, 10, 10, 0, 20, 10, 30, 0]])
    array([25,  0], dtype=uint64)
    """
    name = "tavok.areas"
    count = _thread_count(threads, name)
    out = _check_out(out, name)
    if _answers_ufuncs_itself(pairs):
        raise TypeError(f"{name}: pairs must be a numpy array; for dask, use tavok.dask.areas")
    pairs = _coordinates(pairs, name, "pairs")
    if pairs.ndim != 2 or pairs.shape[1] != 8:
        raise ValueError(f"{name}: pairs must be an array of shape (N, 8), not {pairs.shape}")
    n = pairs.shape[0]
    if out is None:
        out = np.empty(n, np.uint64)
    elif out.shape != (n,):
        raise ValueError(f"{name}: out= must have shape ({n},), not {out.shape}")
    elif not out.flags.writeable:
        raise ValueError(f"{name}: out= is read-only")
    if not pairs.dtype.isnative:
        pairs = pairs.astype(pairs.dtype.newbyteorder("="))
    if not out.dtype.isnative:
        return area(pairs[:, :4], pairs[:, 4:], out=out)
    _core.areas(pairs, out, count)
    return out


def total(values, /):
    """The exact sum of an array of integers, such as areas, as a Python int.

    numpy's and pandas' ``.sum()`` of uint64 wrap around past 2**64 without a
    word; this does not. Floats are refused, as everywhere in tavok.

    >>> big = areas(np.array([[-2**31, 2**31 - 1, 2**31 - 1, -2**31] * 2] * 2))
    >>> int(big.sum()) == 2 * int(big[0])          # numpy's sum wrapped
    False
    >>> total(big) == 2 * int(big[0])
    True
    """
    name = "tavok.total"
    if _answers_ufuncs_itself(values) and hasattr(values, "to_numpy"):
        values = values.to_numpy()
    elif _answers_ufuncs_itself(values):
        raise TypeError(f"{name}: values must be a numpy array or pandas Series; "
                        "for dask, use tavok.dask.total")
    values = _coordinates(values, name, "values")
    if not values.dtype.isnative:
        values = values.astype(values.dtype.newbyteorder("="))
    return _core.total(values)


def read(path_or_buffer, /, *, threads=None, strict=False):
    """The pairs of a text, one on each line, by tavok-batch's rules, as an
    (N, 8) int32 array in the text's order.

    ``path_or_buffer`` is a path (str or os.PathLike), the text itself
    (bytes, bytearray, memoryview or any other buffer), or a binary file
    object, read to its end. A line is the bytes before an LF, and the text's
    end ends its last line; every line gives a row, exactly the numbers
    tavok-batch reads from it: what cannot be read counts as 0. So
    ``areas(read(f))`` is, line for line, tavok-batch's output for f.

    With ``strict=True`` it gives ``(pairs, reports)``, where reports lists
    each line that ``tavok-batch --strict`` would report, as
    ``(line number from 1, what is wrong)``, in the same words.

    >>> read(b"0 10 10 0 5 15 15 5\\n1,5\\n")
    array([[ 0, 10, 10,  0,  5, 15, 15,  5],
           [ 1,  0,  0,  0,  0,  0,  0,  0]], dtype=int32)
    >>> read(b"0 10 10 0 5 15 15\\n", strict=True)[1]
    [(1, 'only 7 of 8 numbers')]
    """
    name = "tavok.read"
    count = _thread_count(threads, name)
    strict = bool(strict)
    if isinstance(path_or_buffer, (str, os.PathLike)):
        path = os.fspath(path_or_buffer)
        if isinstance(path, str):
            encoded = os.fsencode(path)
        else:
            encoded = path
        return _core.read_file(encoded, path_or_buffer, count, strict)
    if hasattr(path_or_buffer, "read") and not isinstance(path_or_buffer, (bytes, bytearray, memoryview)):
        data = path_or_buffer.read()
        if isinstance(data, str):
            raise TypeError(f"{name}: the file gives str: open it in binary mode ('rb')")
        path_or_buffer = data
    try:
        memoryview(path_or_buffer)
    except TypeError:
        raise TypeError(f"{name}: expected a path, bytes or a binary file, not "
                        f"{type(path_or_buffer).__name__}") from None
    return _core.read_buffer(path_or_buffer, count, strict)


from .join import overlaps, overlaps_xyxy  # noqa: E402
