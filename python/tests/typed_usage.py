"""The README's uses of tavok, with types, for mypy --strict to check
against the package's stub (test_package.py runs it); never run itself."""

import numpy as np
import numpy.typing as npt

import tavok
import tavok.dask

boxes: npt.NDArray[np.int64] = np.array([[0, 10, 10, 0], [-5, 5, 5, -5], [2, 8, 4, 3]])
one = tavok.area([0, 10, 10, 0], [5, 15, 15, 5])
many = tavok.area(boxes, [5, 15, 15, 5])
matrix = tavok.area(boxes[:, None], boxes[None], out=np.empty((3, 3), np.uint64))
xyxy = tavok.area_xyxy([0, 0, 10, 10], [5, 5, 15, 15], where=np.array([True]))
columns = tavok.area8(0, 10, 10, 0, 5, 15, 15, 5)
pairs: npt.NDArray[np.int32] = tavok.read("examples/pairs.txt", threads=2)
checked, reports = tavok.read(b"0 10 10 0 5 15 15\n", strict=True)
first_line: int = reports[0][0]
said: str = reports[0][1]
areas: npt.NDArray[np.uint64] = tavok.areas(pairs, threads=1)
tavok.areas(checked, out=areas[: len(checked)])
exact: int = tavok.total(areas) + tavok.total([1, 2, 3])
version: str = tavok.__version__
i, j, shared = tavok.overlaps(boxes)
first: int = int(i[0]) + int(j[0])
largest: np.uint64 = tavok.overlaps_xyxy([[0, 0, 10, 10]], [[5, 5, 15, 15]], threads=1)[2].max()
lazy_i, lazy_j, lazy_area = tavok.dask.overlaps(boxes, boxes[:2], threads=1)
by_xyxy = tavok.dask.overlaps_xyxy(boxes, [[0, 0, 10, 10]], threads=None, columns=None)
print(lazy_i, lazy_j, lazy_area, by_xyxy)
print(one, many, matrix, xyxy, columns, first_line, said, exact, version, shared, first, largest)
