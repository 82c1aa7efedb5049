"""tavok on dask arrays and dataframes, lazily, in the process that holds
them or on a cluster's workers: no subprocess, nothing computed until asked.

The plain calls work too: ``tavok.area8`` on dask arrays, or
``tavok.area(a, b)`` on dask arrays whose last axis is one chunk of 4, give
dask arrays, as any numpy ufunc does. These helpers add what a ufunc cannot:

    >>> import dask.array as da, numpy as np, tavok.dask
    >>> pairs = da.from_array(np.array([[0, 10, 10, 0, 5, 15, 15, 5]] * 4), chunks=(2, 8))
    >>> tavok.dask.areas(pairs).compute()
    array([25, 25, 25, 25], dtype=uint64)
    >>> tavok.dask.total(tavok.dask.areas(pairs)).compute()
    100
"""

import numpy as np

import tavok

COLUMNS = ("x0", "y0", "x1", "y1", "x2", "y2", "x3", "y3")


def _block_areas(block, threads):
    return tavok.areas(block, threads=threads)


def areas(pairs, *, threads=1):
    """The areas of a dask array of pairs, (N, 8), as a dask array of N,
    uint64, chunked as its rows are. Each block is answered by tavok.areas
    on ``threads`` threads (1 by default: a worker's other threads answer
    other blocks)."""
    import dask.array as da

    pairs = da.asarray(pairs)
    if pairs.ndim != 2 or pairs.shape[1] != 8:
        raise ValueError(f"tavok.dask.areas: pairs must be of shape (N, 8), not {pairs.shape}")
    tavok._check_dtype(pairs.dtype, "tavok.dask.areas", "pairs")
    if len(pairs.chunks[1]) != 1:
        pairs = pairs.rechunk({1: 8})
    return pairs.map_blocks(_block_areas, threads, drop_axis=1, dtype=np.uint64)


def gufunc(name, a, b, **kwargs):
    """tavok.area or tavok.area_xyxy, by name, on dask arrays of boxes."""
    import dask.array as da

    return da.apply_gufunc(getattr(tavok, name), "(4),(4)->()", a, b, output_dtypes=np.uint64,
                           allow_rechunk=True, **kwargs)


def area(a, b):
    """tavok.area on dask arrays of boxes, (..., 4), broadcast as numpy does;
    the last axis is made one chunk where it is not. tavok.area(a, b) on dask
    arrays does the same."""
    return gufunc("area", a, b)


def area_xyxy(a, b):
    """As area(), for boxes as (xmin, ymin, xmax, ymax)."""
    return gufunc("area_xyxy", a, b)


def _partial_total(block):
    return tavok.total(block)


def total(values):
    """The exact sum of a dask array of integers, or a dask Series, as a
    dask Delayed that computes to a Python int: each block is summed exactly
    where it lies, and the sums are added as Python ints."""
    import dask

    if hasattr(values, "to_delayed") and hasattr(values, "partitions"):
        parts = values.to_delayed()
    else:
        parts = list(np.ravel(values.to_delayed()))
    sums = [dask.delayed(_partial_total)(p) for p in parts]
    return dask.delayed(sum)(sums)


def _frame_areas(frame, columns):
    import pandas as pd

    values = tavok.area8(*(frame[c].to_numpy() for c in columns))
    return pd.Series(values, index=frame.index, name="area")


def frame_areas(frame, columns=COLUMNS):
    """The area of each row of a dataframe, pandas or dask, whose columns
    ``columns`` (by default x0 y0 x1 y1 x2 y2 x3 y3) hold the pairs: a
    uint64 Series with the frame's index, lazy for a dask dataframe."""
    columns = tuple(columns)
    if len(columns) != 8:
        raise ValueError(f"tavok.dask.frame_areas: 8 columns, not {len(columns)}")
    if hasattr(frame, "map_partitions"):
        return frame.map_partitions(_frame_areas, columns, meta=("area", np.uint64))
    return _frame_areas(frame, columns)


def read(paths, *, threads=1, strict=False):
    """Files of pairs read by tavok.read on the workers, one task a file, as
    one dask array (N, 8) of int32 whose chunk sizes are known once
    computed. With ``strict=True``, also a list of Delayed report lists,
    one a file."""
    import dask
    import dask.array as da

    if isinstance(paths, (str, bytes)) or hasattr(paths, "__fspath__"):
        paths = [paths]
    parts = [dask.delayed(tavok.read)(p, threads=threads, strict=strict) for p in paths]
    if strict:
        arrays = [p[0] for p in parts]
        reports = [p[1] for p in parts]
    else:
        arrays, reports = parts, None
    blocks = [da.from_delayed(a, shape=(np.nan, 8), dtype=np.int32) for a in arrays]
    result = da.concatenate(blocks, axis=0) if blocks else da.zeros((0, 8), dtype=np.int32)
    return (result, reports) if strict else result
