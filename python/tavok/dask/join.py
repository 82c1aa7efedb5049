"""The overlap join of a dask array or dataframe of boxes against boxes in
memory: one task a block, each tavok.overlaps of its block against them,
its rows numbered as in the whole.

    >>> import dask.array as da, numpy as np, tavok.dask
    >>> a = da.from_array(np.array([[0, 10, 10, 0], [20, 10, 30, 0], [5, 15, 25, 5]]), chunks=(2, 4))
    >>> i, j, area = tavok.dask.overlaps(a, np.array([[5, 15, 25, 5]]))
    >>> [x.compute().tolist() for x in (i, j, area)]
    [[0, 1, 2], [0, 0, 0], [25, 25, 200]]
"""

import numpy as np

from .. import _checks, join as _join

# The answer's columns, in the order of an array's and a dataframe's.
_ANSWER = (("i", np.intp), ("j", np.intp), ("area", np.uint64))


def _joined(boxes, b, threads, name, xyxy, start):
    """The pairs of one block, `boxes`, against b, its i counted from
    `start`, the block's first row in the whole."""
    i, j, area = _join._join(boxes, b, threads, name, xyxy)
    if start:
        i += start
    return i, j, area


def _joined_and_rows(boxes, b, threads, name, xyxy):
    """The pairs of one block, its i counted from 0, and its rows."""
    return _joined(boxes, b, threads, name, xyxy, 0) + (len(boxes),)


def _shifted(joined, start):
    """A block's pairs, counted from 0 in the block, counted from `start`."""
    i, j, area, _ = joined
    return i + start, j, area


def _starts(rows):
    """The first row of each block in the whole, from each block's rows."""
    return [0] + np.cumsum(rows[:-1], dtype=np.int64).tolist()


def _blocks_joined(blocks, rows, b, threads, name, xyxy):
    """Each block's pairs as a Delayed (i, j, area), numbered in the whole.

    Where every block's rows are known (`rows`, else None), each task
    counts from its block's first row. Where they are not, as for
    dataframes and the arrays tavok.dask.read gives, each task counts from
    0 and says its block's rows, and a second, small task a block adds the
    rows of the blocks before it once every join is done: nothing is
    computed twice, nor before it is asked for, and no index is trusted."""
    import dask

    b = dask.delayed(b, pure=True)  # one copy in the graph, not one a task
    if rows is not None:
        task = dask.delayed(_joined, pure=True, nout=3)
        return [task(block, b, threads, name, xyxy, start)
                for block, start in zip(blocks, _starts(rows))]
    task = dask.delayed(_joined_and_rows, pure=True, nout=4)
    joined = [task(block, b, threads, name, xyxy) for block in blocks]
    starts = dask.delayed(_starts, pure=True)([r[3] for r in joined])
    shift = dask.delayed(_shifted, pure=True, nout=3)
    return [shift(r, starts[k]) for k, r in enumerate(joined)]


def _array_answer(joined):
    import dask.array as da

    columns = []
    for k, (_, dtype) in enumerate(_ANSWER):
        parts = [da.from_delayed(r[k], shape=(np.nan,), dtype=dtype) for r in joined]
        columns.append(da.concatenate(parts) if parts else da.zeros((0,), dtype=dtype))
    return tuple(columns)


def _array_blocks(a, name):
    """The blocks of a dask array of boxes, each a run of its rows, and
    their rows where its chunks say them; refused as tavok.overlaps
    refuses, as far as its shape and dtype tell."""
    import dask.array as da

    a = da.asarray(a)
    if a.ndim != 2 or a.shape[1] != 4:
        raise ValueError(f"{name}: a must be of shape (N, 4), not {a.shape}")
    _checks.check_dtype(a.dtype, name, "a's coordinates")
    if len(a.chunks[1]) != 1:
        # A box's four coordinates are one task's: 16 bytes a row.
        a = a.rechunk({1: 4})
    rows = a.chunks[0]
    return list(a.to_delayed().ravel()), None if any(np.isnan(rows)) else list(rows)


def _frame_boxes(frame, columns, name):
    """The boxes of a partition, each column checked in its own dtype."""
    return np.stack([_checks.as_int32(_checks.coordinates(frame[c].to_numpy(), name,
                                                          f"a's column {c!r}"), name)
                     for c in columns], axis=1)


def _frame_columns(frame, columns, name):
    """The four columns of a dataframe that hold its boxes, checked as far
    as its dtypes tell."""
    if columns is None:
        if len(frame.columns) != 4:
            raise ValueError(f"{name}: a dataframe of boxes has 4 columns, not {len(frame.columns)}; "
                             "name the four with columns=")
        columns = frame.columns
    columns = list(columns)
    if len(columns) != 4:
        raise ValueError(f"{name}: columns= names 4 columns, not {len(columns)}")
    for c in columns:
        if c not in frame.columns:
            raise ValueError(f"{name}: a has no column {c!r}")
        # numpy's dtypes and pandas' own (strings, nullable integers) alike
        # say their kind.
        dtype = frame[c].dtype
        if isinstance(getattr(dtype, "kind", None), str):
            _checks.check_dtype(dtype, name, f"a's column {c!r}")
    return columns


def _pairs_frame(i, j, area):
    import pandas as pd

    return pd.DataFrame({"i": i, "j": j, "area": area})


def _frame_answer(joined):
    import dask
    import dask.dataframe as dd

    empty = _pairs_frame(*(np.empty(0, dtype) for _, dtype in _ANSWER))
    task = dask.delayed(_pairs_frame, pure=True)
    parts = [task(*r) for r in joined] or [dask.delayed(empty)]
    return dd.from_delayed(parts, meta=empty, verify_meta=False)


def _frame_blocks(frame, columns, name):
    """The boxes of each partition of a dask dataframe, as Delayed arrays."""
    import dask

    columns = _frame_columns(frame, columns, name)
    boxes = dask.delayed(_frame_boxes, pure=True)
    return [boxes(p, columns, name) for p in frame.to_delayed()]


def _is_frame(a, name):
    """Whether a is a dask dataframe, not an array; TypeError for another
    dask collection."""
    import dask.array as da
    from dask.base import is_dask_collection

    if not is_dask_collection(a) or isinstance(a, da.Array):
        return False
    import dask.dataframe as dd

    if not isinstance(a, dd.DataFrame):
        raise TypeError(f"{name}: a must be a dask array of shape (N, 4) or a dask dataframe, "
                        f"not a {type(a).__name__}")
    return True


def _overlaps(a, b, threads, columns, name, xyxy):
    from dask.base import is_dask_collection

    if b is None:
        raise TypeError(f"{name}: b, the boxes in memory to join a against, is needed: the pairs "
                        "within a dask collection cross its blocks. For the pairs within a set that "
                        "fits in memory, tavok.overlaps(a.compute()); b=a.compute() gives every pair "
                        "both ways, and each box with itself")
    if is_dask_collection(b):
        raise TypeError(f"{name}: b must be in memory, not a dask {type(b).__name__}: "
                        "give b.compute()")
    _checks.thread_count(threads, name)
    b = _join._boxes(b, name, "b")
    is_frame = _is_frame(a, name)
    if is_frame:
        blocks, rows = _frame_blocks(a, columns, name), None
    elif columns is not None:
        raise TypeError(f"{name}: columns= is for a dataframe, not for a {type(a).__name__}")
    else:
        blocks, rows = _array_blocks(a, name)
    joined = _blocks_joined(blocks, rows, b, threads, name, xyxy)
    return _frame_answer(joined) if is_frame else _array_answer(joined)


_DOC = """{summary}

    Parameters
    ----------
    a : dask.array.Array of integers, shape (N, 4), or dask.dataframe.DataFrame
        The boxes, {order}, chunked along its rows (a chunking of the
        columns is undone: a box is one task's), or a dask dataframe whose
        four columns hold them, in that order, each of an integer dtype.
        A numpy array is taken as one block.
    b : array_like of integers, shape (M, 4)
        Boxes in memory, as tavok.{plain} takes them (numpy, pandas, a list
        of lists), sent once to every task.
    threads : int, optional
        The threads of each task's join, 1 by default: a worker's other
        threads join other blocks. None takes every processor a worker may
        run on.
    columns : sequence of 4 column names, optional
        The dataframe's columns that hold the boxes, where it has others.

    Returns
    -------
    i, j, area : dask.array.Array, for a dask array
        Three 1-D dask arrays, intp, intp and uint64, one chunk a block of
        ``a`` of a length known once computed (``np.nan`` till then):
        computed, the answer of tavok.{plain}(a.compute(), b), the same
        pairs in the same order of (i, j).
    dask.dataframe.DataFrame, for a dask dataframe
        The same, as its columns ``i``, ``j`` and ``area``, one partition a
        partition of ``a``, each with an index of its own from 0 (as
        dask.dataframe.read_csv gives). ``i`` is a row's position in the
        whole of ``a``, counted from 0, whatever its index.

    Raises
    ------
    TypeError
        Coordinates that are not integers, found from the dtypes before any
        task runs; ``b`` left out (the pairs within ``a`` cross its blocks:
        join ``a`` against ``b=a.compute()``, or use tavok.{plain} on it in
        memory) or a dask collection; ``threads`` that is not an int.
    ValueError
        ``a`` or ``b`` not of shape (N, 4), a dataframe without four columns
        to take, ``threads`` below 1; a coordinate outside int32, named,
        from ``b`` at once and from ``a`` when its block is computed.

    Notes
    -----
    Where the rows of every block are known from ``a``'s chunks, each task
    numbers its pairs from its block's first row. Where they are not (a
    dataframe's partitions, or an array of tavok.dask.read), each task also
    counts its rows, and a small task a block adds those of the blocks
    before it once all are joined: nothing is computed before it is asked
    for, no block twice, and no index is taken to be the rows' positions.
    """


def overlaps(a, b=None, *, threads=1, columns=None):
    return _overlaps(a, b, threads, columns, "tavok.dask.overlaps", False)


def overlaps_xyxy(a, b=None, *, threads=1, columns=None):
    return _overlaps(a, b, threads, columns, "tavok.dask.overlaps_xyxy", True)


overlaps.__doc__ = _DOC.format(
    summary="tavok.overlaps of a dask array or dataframe of boxes against boxes in memory,\n"
            "    lazily, one task a block of ``a``.",
    order="``(x0, y0, x1, y1)`` as tavok.overlaps takes them", plain="overlaps")
overlaps_xyxy.__doc__ = _DOC.format(
    summary="As overlaps, for boxes given as ``(xmin, ymin, xmax, ymax)``.",
    order="``(xmin, ymin, xmax, ymax)``", plain="overlaps_xyxy")
