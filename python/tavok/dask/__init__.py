"""tavok on Dask.

In process, on dask arrays and dataframes, lazily, where they lie (see
arrays.py): ``areas(pairs)`` of an (N, 8) array, ``area``, ``area_xyxy``,
``total``, ``frame_areas`` and ``read(paths, blocksize=None)``, which reads
files of pairs one task a file or, with a blocksize, one task a byte range;
and ``overlaps(a, b)`` and ``overlaps_xyxy``, the overlap join of a dask
array or dataframe of boxes against boxes in memory, one task a block (see
join.py).

On files, by tavok-batch on a cluster's workers, which need nothing of
tavok's but tavok-batch: ``python3 -m tavok.dask --scheduler ADDRESS
--output DIR INPUT...`` cuts each INPUT into byte ranges and answers each
into its part of DIR, all of them or nothing (see job.py);
``run(scheduler, output, inputs)`` and ``answer_files`` do it from Python,
and ``answer_lines(bag)`` answers a bag of lines of pairs.

Importing this imports no Dask: each function does, when called.
"""

from .arrays import COLUMNS, area, area_xyxy, areas, frame_areas, read, total
from .cluster import connect
from .job import answer_files, run
from .join import overlaps, overlaps_xyxy
from .lines import answer_lines
from .messages import Failed, TavokBatchFailed
from .ranges import DEFAULT_BLOCKSIZE, parse_size

__all__ = ["COLUMNS", "DEFAULT_BLOCKSIZE", "Failed", "TavokBatchFailed", "answer_files",
           "answer_lines", "area", "area_xyxy", "areas", "connect", "frame_areas", "overlaps",
           "overlaps_xyxy", "parse_size", "read", "run", "total"]
