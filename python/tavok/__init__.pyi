# The types of the tavok package's public functions. Coordinates are any
# integer array_like; areas come back as uint64 arrays, or a numpy.uint64
# for one pair (pandas and dask arrays give their own kind, typed Any).

import os
from typing import Any, List, Literal, Optional, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str
__all__: List[str]

_Coordinates = npt.ArrayLike
_Areas = npt.NDArray[np.uint64]
_Out = Union[_Areas, Tuple[_Areas]]
_Source = Union[str, os.PathLike[str], os.PathLike[bytes], bytes, bytearray, memoryview, Any]
_Pairs = npt.NDArray[np.int32]
_Reports = List[Tuple[int, str]]

def area(a: _Coordinates, b: _Coordinates, /, out: Optional[_Out] = ..., *,
         where: npt.ArrayLike = ..., **kwargs: Any) -> Any: ...
def area_xyxy(a: _Coordinates, b: _Coordinates, /, out: Optional[_Out] = ..., *,
              where: npt.ArrayLike = ..., **kwargs: Any) -> Any: ...
def area8(x0: _Coordinates, y0: _Coordinates, x1: _Coordinates, y1: _Coordinates,
          x2: _Coordinates, y2: _Coordinates, x3: _Coordinates, y3: _Coordinates, /,
          out: Optional[_Out] = ..., *, where: npt.ArrayLike = ..., **kwargs: Any) -> Any: ...
def areas(pairs: _Coordinates, /, out: Optional[_Areas] = ..., *,
          threads: Optional[int] = ...) -> _Areas: ...
def total(values: Any, /) -> int: ...
@overload
def read(path_or_buffer: _Source, /, *, threads: Optional[int] = ...,
         strict: Literal[False] = ...) -> _Pairs: ...
@overload
def read(path_or_buffer: _Source, /, *, threads: Optional[int] = ...,
         strict: Literal[True]) -> Tuple[_Pairs, _Reports]: ...
@overload
def read(path_or_buffer: _Source, /, *, threads: Optional[int] = ...,
         strict: bool = ...) -> Union[_Pairs, Tuple[_Pairs, _Reports]]: ...
def overlaps(a: _Coordinates, b: Optional[_Coordinates] = ..., /, *,
             threads: Optional[int] = ...) -> Tuple[npt.NDArray[np.intp], npt.NDArray[np.intp], _Areas]: ...
def overlaps_xyxy(a: _Coordinates, b: Optional[_Coordinates] = ..., /, *,
                  threads: Optional[int] = ...) -> Tuple[npt.NDArray[np.intp], npt.NDArray[np.intp], _Areas]: ...
