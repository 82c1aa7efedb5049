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

import numbers
import os

import numpy as np

import tavok

from .ranges import cut, parse_size, pieces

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


def _read_range(path, start, end, threads, strict):
    """tavok.read of the lines of the file that begin in START..END."""
    with open(path, "rb") as f:
        data = b"".join(piece for _, piece in pieces(f, start, end))
    return tavok.read(data, threads=threads, strict=strict)


def _numbered(reports, counts):
    """The reports of a file's ranges, each list numbered from its range's
    first line, as one list numbered from the file's first: every line is
    a row, so a range's lines follow the rows of the ranges before it."""
    found, before = [], 0
    for part, count in zip(reports, counts):
        found += [(before + line, text) for line, text in part]
        before += count
    return found


def _blocksize(blocksize):
    if isinstance(blocksize, str):
        try:
            return parse_size(blocksize)
        except ValueError as e:
            raise ValueError(f"tavok.dask.read: blocksize: {e}") from None
    if isinstance(blocksize, bool) or not isinstance(blocksize, numbers.Integral):
        raise TypeError(f"tavok.dask.read: blocksize must be a whole number of bytes or a size "
                        f"such as '64MiB', not {type(blocksize).__name__}")
    if blocksize <= 0:
        raise ValueError(f"tavok.dask.read: blocksize must be at least 1 byte, not {blocksize}")
    return int(blocksize)


def read(paths, blocksize=None, *, threads=1, strict=False):
    """Files of pairs read by tavok.read on the workers, as one dask array
    (N, 8) of int32, the rows of each file in order, whose chunk sizes are
    known once computed. With ``blocksize`` (bytes, or a size such as
    '64MiB'), each file is cut into byte ranges of that size, one task a
    range, which takes the lines that begin in it, as tavok-batch --range
    does: the rows are the same, wherever the cuts fall. Without it, one
    task reads a whole file. The workers must see each file at its path;
    its size is looked at here. With ``strict=True``, also a list of
    Delayed report lists, one a file, numbered from its first line."""
    import dask
    import dask.array as da

    if isinstance(paths, (str, bytes)) or hasattr(paths, "__fspath__"):
        paths = [paths]
    paths = list(paths)
    if blocksize is None:
        parts = [dask.delayed(tavok.read)(p, threads=threads, strict=strict) for p in paths]
        files = [[p] for p in parts]
    else:
        size = _blocksize(blocksize)
        ranges = cut([os.stat(p).st_size for p in paths], size)
        task = dask.delayed(_read_range)
        files = [[] for _ in paths]
        for k, start, end in ranges:
            files[k].append(task(paths[k], start, end, threads, strict))
        parts = [p for ranges_of_file in files for p in ranges_of_file]
    arrays = [p[0] for p in parts] if strict else parts
    blocks = [da.from_delayed(a, shape=(np.nan, 8), dtype=np.int32) for a in arrays]
    result = da.concatenate(blocks, axis=0) if blocks else da.zeros((0, 8), dtype=np.int32)
    if not strict:
        return result
    reports = [dask.delayed(_numbered)([p[1] for p in file], [dask.delayed(len)(p[0]) for p in file])
               for file in files]
    return result, reports
