"""Which boxes overlap, and by how much: the overlap join of two sets of
boxes, or of one set with itself, exact over the whole int32 range."""

import numpy as np

from . import _checks, _core


def _boxes(x, name, which):
    """x as a C-contiguous native int32 array of shape (N, 4), or the module's
    TypeError or ValueError."""
    if _checks.answers_ufuncs_itself(x):
        if hasattr(x, "to_numpy"):
            x = x.to_numpy()
        else:
            raise TypeError(f"{name}: {which} must be a numpy array, not {type(x).__name__}")
    # Python ints past int64 are named as outside int32, not refused as
    # objects.
    array = _checks.coordinates(x, name, f"{which}'s coordinates")
    if array.ndim != 2 or array.shape[1] != 4:
        raise ValueError(f"{name}: {which} must be an array of shape (N, 4), not {array.shape}")
    return _checks.as_int32(array, name)


def _join(a, b, threads, name, xyxy):
    count = _checks.thread_count(threads, name)
    a = _boxes(a, name, "a")
    if b is not None:
        b = _boxes(b, name, "b")
    if xyxy:
        # (xmin, ymin, xmax, ymax) to tavok's (xmin, ymax, xmax, ymin).
        a = np.ascontiguousarray(a[:, [0, 3, 2, 1]])
        if b is not None:
            b = np.ascontiguousarray(b[:, [0, 3, 2, 1]])
    return _core.overlaps(a, b, count)


def overlaps(a, b=None, /, *, threads=None):
    """Which pairs of boxes share an area greater than 0, and how much.

    Parameters
    ----------
    a : array_like of int, shape (N, 4)
        Boxes as ``(x0, y0, x1, y1)``: the upper left corner (the smaller x,
        the larger y), then the lower right, as ``tavok.area`` takes them. A
        box given another way has no area and overlaps nothing.
    b : array_like of int, shape (M, 4), optional
        The second set. Without it, the pairs within ``a``.
    threads : int, optional
        How many threads to join on (default: every processor this process
        may run on). The answer is the same for any number.

    Returns
    -------
    i, j : ndarray of intp
        The pairs: ``a[i[k]]`` with ``b[j[k]]``, in order of ``(i, j)``;
        without ``b``, ``a[i[k]]`` with ``a[j[k]]``, where ``i[k] < j[k]``.
    area : ndarray of uint64
        The area of each pair, exact: ``tavok.area`` of the two boxes.

    Raises
    ------
    TypeError
        For coordinates that are not integers: floats, booleans, objects.
    ValueError
        For a coordinate outside int32, which it names, or a shape that is
        not (N, 4).
    KeyboardInterrupt
        At Ctrl-C, which stops the join, released from the GIL, within a
        fraction of a second.

    Notes
    -----
    Boxes are open: two that only touch share no area and are not a pair.
    The cost grows with the number of pairs found, not with N x M.

    Examples
    --------
    >>> a = np.array([[0, 10, 10, 0], [20, 10, 30, 0]])
    >>> b = np.array([[5, 15, 25, 5], [10, 10, 20, 0]])
    >>> overlaps(a, b)
    (array([0, 1]), array([0, 0]), array([25, 25], dtype=uint64))
    >>> overlaps(np.array([[0, 10, 10, 0], [5, 15, 15, 5], [10, 0, 20, -10]]))
    (array([0]), array([1]), array([25], dtype=uint64))
    """
    return _join(a, b, threads, "tavok.overlaps", False)


def overlaps_xyxy(a, b=None, /, *, threads=None):
    """As ``overlaps``, for boxes given as ``(xmin, ymin, xmax, ymax)``.

    Parameters
    ----------
    a : array_like of int, shape (N, 4)
        Boxes as ``(xmin, ymin, xmax, ymax)``; one with xmin not below xmax,
        or ymin not below ymax, has no area and overlaps nothing.
    b : array_like of int, shape (M, 4), optional
        The second set. Without it, the pairs within ``a``.
    threads : int, optional
        How many threads to join on (default: every processor this process
        may run on).

    Returns
    -------
    i, j : ndarray of intp
        The pairs, in order of ``(i, j)``.
    area : ndarray of uint64
        The area of each pair, exact.

    Raises
    ------
    TypeError
        Coordinates that are not integers (floats, booleans, objects,
        strings), or ``threads`` that is not an int.
    ValueError
        A coordinate outside int32, named; sets that are not of shape
        (N, 4); ``threads`` below 1.
    KeyboardInterrupt
        Ctrl-C while the join runs.

    Examples
    --------
    >>> overlaps_xyxy(np.array([[0, 0, 10, 10]]), np.array([[5, 5, 15, 15], [10, 0, 20, 10]]))
    (array([0]), array([0]), array([25], dtype=uint64))
    """
    return _join(a, b, threads, "tavok.overlaps_xyxy", True)
