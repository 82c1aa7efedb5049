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
to a uint64 array. ``python -m tavok --version`` prints the version.
"""

import os

import numpy as np

from . import _core
from ._calls import call as _call, pairs_call as _pairs_call
from . import _checks

__version__: str = _core.__version__
__all__ = ["area", "area_xyxy", "area8", "areas", "total", "read", "overlaps", "overlaps_xyxy", "__version__"]

# tavok.dask checks the dtypes of dask arrays as the functions here do.
_check_dtype = _checks.check_dtype


_REFUSALS = """TypeError
        Coordinates that are not integers (floats, booleans, complex
        numbers, objects, strings, dates); ``out=`` that is not a uint64
        numpy array; ``dtype=``, ``signature=``, ``casting=`` or an unknown
        keyword.
    ValueError
        A coordinate outside int32, named; shapes that do not broadcast, or
        an ``out=`` of the wrong shape."""


def area(a, b, /, out=None, *, where=True, **kwargs):
    """The area boxes a and b share, as a generalized ufunc (4),(4)->().

    Boxes are ``(x0, y0, x1, y1)``: the upper left corner, then the lower
    right (y pointing up). Corners are never reordered: a box given another
    way has an area of 0.

    Parameters
    ----------
    a, b : array_like of integers, shape (..., 4)
        Boxes, broadcast as numpy arrays are over all but their last axis:
        pairs of rows, one box against many, or every box against every
        other (``area(a[:, None], b[None])``).
    out : numpy.ndarray of uint64, or a tuple of one, optional
        Where the areas go, as for any ufunc.
    where : array_like of bool, optional
        Leaves the areas it is False for as they were in ``out``.
    **kwargs
        ``axes=``, ``axis=``, ``keepdims=``, ``order=`` and ``subok=``, as
        for any generalized ufunc.

    Returns
    -------
    numpy.ndarray of uint64, or numpy.uint64
        The areas, of the broadcast shape; ``out`` when given. pandas and
        dask arrays give their own kind.

    Raises
    ------
    {refusals}
        A box that is not 4 coordinates.

    Examples
    --------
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

    Parameters
    ----------
    a, b : array_like of integers, shape (..., 4)
        Boxes as ``(xmin, ymin, xmax, ymax)``, broadcast as for area().
    out : numpy.ndarray of uint64, or a tuple of one, optional
        Where the areas go.
    where : array_like of bool, optional
        Leaves the areas it is False for as they were in ``out``.
    **kwargs
        As for area().

    Returns
    -------
    numpy.ndarray of uint64, or numpy.uint64
        The areas; ``out`` when given.

    Raises
    ------
    {refusals}
        A box that is not 4 coordinates.

    Examples
    --------
    >>> area_xyxy([0, 0, 10, 10], [5, 5, 15, 15])
    25
    >>> area_xyxy([10, 0, 0, 10], [0, 0, 10, 10])  # xmin above xmax: no box
    0
    """
    return _pairs_call(_core.area_xyxy, "tavok.area_xyxy", a, b, out, where, kwargs, True)


def area8(x0, y0, x1, y1, x2, y2, x3, y3, /, out=None, *, where=True, **kwargs):
    """The area of each pair given as eight columns, element-wise.

    The first box is (x0, y0) to (x1, y1), the second (x2, y2) to (x3, y3),
    each upper left corner first, as in area().

    Parameters
    ----------
    x0, y0, x1, y1, x2, y2, x3, y3 : array_like of integers
        Any eight arrays or scalars that broadcast together; pandas Series
        give a uint64 Series with their index, dask arrays a dask array,
        computed when asked.
    out : numpy.ndarray of uint64, or a tuple of one, optional
        Where the areas go.
    where : array_like of bool, optional
        Leaves the areas it is False for as they were in ``out``.
    **kwargs
        ``order=`` and ``subok=``, as for any ufunc.

    Returns
    -------
    numpy.ndarray of uint64, or numpy.uint64
        The areas, of the broadcast shape; ``out`` when given.

    Raises
    ------
    {refusals}

    Examples
    --------
    >>> area8(0, 10, 10, 0, 5, 15, 15, 5)
    25
    """
    return _call(_core.area8, "tavok.area8", (x0, y0, x1, y1, x2, y2, x3, y3), out, where, kwargs)


for _function in (area, area_xyxy, area8):
    _function.__doc__ = _function.__doc__.replace("{refusals}", _REFUSALS)
del _function


def areas(pairs, /, out=None, *, threads=None):
    """The area of each row of an (N, 8) array of pairs, on threads.

    Rows are in the order of tavok-batch's lines, ``x0 y0 x1 y1 x2 y2 x3
    y3``. The work runs with the GIL released, and Ctrl-C stops it within a
    moment (``out`` is then partly written).

    Parameters
    ----------
    pairs : array_like of integers, shape (N, 8)
        The pairs, of any integer dtype, strides and byte order.
    out : numpy.ndarray of uint64, shape (N,), optional
        Where the areas go; it may overlap ``pairs``.
    threads : int, optional
        How many threads to run on; by default every processor this
        process may run on.

    Returns
    -------
    numpy.ndarray of uint64, shape (N,)
        The areas; ``out`` when given.

    Raises
    ------
    TypeError
        Pairs that are not integers, or a dask array (use
        ``tavok.dask.areas``); ``out=`` that is not a uint64 numpy array;
        ``threads=`` that is not an int.
    ValueError
        Pairs not of shape (N, 8); a coordinate outside int32, named;
        ``out=`` of another shape, or read-only; ``threads=`` below 1.
    KeyboardInterrupt
        On Ctrl-C.

    Examples
    --------
    >>> areas([[0, 10, 10, 0, 5, 15, 15, 5], [0, 10, 10, 0, 20, 10, 30, 0]])
    array([25,  0], dtype=uint64)
    """
    name = "tavok.areas"
    count = _checks.thread_count(threads, name)
    out = _checks.check_out(out, name)
    if _checks.answers_ufuncs_itself(pairs):
        raise TypeError(f"{name}: pairs must be a numpy array; for dask, use tavok.dask.areas")
    pairs = _checks.coordinates(pairs, name, "pairs")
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
    if np.may_share_memory(pairs, out):
        # The threads would write areas over pairs not yet read: as numpy
        # does, the areas go to memory of their own first.
        own = np.empty(n, np.uint64)
        _core.areas(pairs, own, count)
        out[...] = own
        return out
    _core.areas(pairs, out, count)
    return out


def total(values, /):
    """The exact sum of integers, such as areas, as a Python int.

    numpy's and pandas' ``.sum()`` of uint64 wrap around past 2**64 without a
    word; this does not.

    Parameters
    ----------
    values : array_like of integers, or pandas.Series
        Any integer array, of any dtype, shape, strides and byte order, or
        Python ints of any size.

    Returns
    -------
    int
        The sum, exactly.

    Raises
    ------
    TypeError
        Values that are not integers (floats are refused, as everywhere in
        tavok), or a dask array (use ``tavok.dask.total``).

    Examples
    --------
    >>> big = areas(np.array([[-2**31, 2**31 - 1, 2**31 - 1, -2**31] * 2] * 2))
    >>> int(big.sum()) == 2 * int(big[0])          # numpy's sum wrapped
    False
    >>> total(big) == 2 * int(big[0])
    True
    """
    name = "tavok.total"
    if _checks.answers_ufuncs_itself(values) and hasattr(values, "to_numpy"):
        values = values.to_numpy()
    elif _checks.answers_ufuncs_itself(values):
        raise TypeError(f"{name}: values must be a numpy array or pandas Series; "
                        "for dask, use tavok.dask.total")
    ints = _checks.python_ints(values)
    if ints is not None:
        return sum(ints)
    values = _checks.coordinates(values, name, "values")
    if not values.dtype.isnative:
        values = values.astype(values.dtype.newbyteorder("="))
    return _core.total(values)


def read(path_or_buffer, /, *, threads=None, strict=False):
    """The pairs of a text, one on each line, by tavok-batch's rules.

    A line is the bytes before an LF, and the text's end ends its last line;
    every line gives a row, exactly the numbers tavok-batch reads from it:
    what cannot be read counts as 0. So ``areas(read(f))`` is, line for
    line, tavok-batch's output for f. Ctrl-C stops the reading within a
    moment.

    Parameters
    ----------
    path_or_buffer : str, os.PathLike, bytes-like or binary file
        A path (str, or os.PathLike of str or bytes), the text itself
        (bytes, bytearray, memoryview or any other buffer), or a binary file
        object, read to its end.
    threads : int, optional
        How many threads to read on; by default every processor this
        process may run on.
    strict : bool, optional
        Whether to give the reports too.

    Returns
    -------
    numpy.ndarray of int32, shape (N, 8)
        The pairs in the text's order; with ``strict=True``, the tuple
        ``(pairs, reports)``, where reports lists each line that
        ``tavok-batch --strict`` would report, as ``(line number from 1,
        what is wrong)``, in the same words.

    Raises
    ------
    TypeError
        A source of another kind, or a file opened in text mode;
        ``threads=`` that is not an int.
    ValueError
        A path that holds a NUL byte; ``threads=`` below 1.
    OSError
        A file that cannot be opened or read (FileNotFoundError,
        IsADirectoryError, PermissionError, ...), with its name.
    KeyboardInterrupt
        On Ctrl-C.

    Examples
    --------
    >>> read(b"0 10 10 0 5 15 15 5\\n1,5\\n")
    array([[ 0, 10, 10,  0,  5, 15, 15,  5],
           [ 1,  0,  0,  0,  0,  0,  0,  0]], dtype=int32)
    >>> read(b"0 10 10 0 5 15 15\\n", strict=True)[1]
    [(1, 'only 7 of 8 numbers')]
    """
    name = "tavok.read"
    count = _checks.thread_count(threads, name)
    strict = bool(strict)
    if isinstance(path_or_buffer, (str, os.PathLike)):
        return _core.read_file(_checks.encoded_path(path_or_buffer, name), path_or_buffer, count, strict)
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
