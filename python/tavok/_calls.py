"""The calls through the native ufuncs, as the public functions make them:
their arguments checked, dask's generalized ufuncs told their dtype, uint64
beside signed coordinates given the int64 loop, and where= on the boxes'
columns."""

import numpy as np

from . import _core
from ._checks import (INT32_MAX, check_kwargs, check_out, coordinates, is_dask, is_uint64,
                      outside)


def _within_int32(block, name):
    """A block of uint64 coordinates (of a dask array) as int64, once every
    value is known to fit int32; numpy has no loop for uint64 beside int64."""
    if block.size and block.max() > INT32_MAX:
        raise outside(name, block.max())
    return block.astype(np.int64)


def _signed_loop(name, args, kwargs, nin):
    """uint64 coordinates beside signed ones, for which numpy has no common
    integer type, go to the int64 loop once their values are known to fit
    int32: a numpy array or pandas Series checked now, a dask array as each
    of its blocks is computed."""
    dtypes = [getattr(a, "dtype", None) for a in args]
    if not (any(is_uint64(d) for d in dtypes)
            and any(isinstance(d, np.dtype) and d.kind == "i" for d in dtypes)):
        return args
    checked = []
    for a, dtype in zip(args, dtypes):
        if is_uint64(dtype) and is_dask(a):
            a = a.map_blocks(_within_int32, name, dtype=np.int64)
        elif is_uint64(dtype):
            values = np.asarray(a)
            if values.size and values.max() > INT32_MAX:
                raise outside(name, values.max())
        checked.append(a)
    kwargs["signature"] = (np.int64,) * nin + (np.uint64,)
    kwargs["casting"] = "unsafe"
    return tuple(checked)


def call(ufunc, name, args, out, where, kwargs):
    check_kwargs(kwargs, name)
    out = check_out(out, name)
    args = tuple(coordinates(a, name, "coordinates") for a in args)
    if ufunc.signature and any(is_dask(a) for a in args) and out is None and where is True:
        # dask cannot guess a gufunc's dtype when its core dimensions are of
        # a fixed size: it is told, and each block comes back through here.
        from .dask import arrays as tavok_dask

        return tavok_dask.gufunc(ufunc.__name__, *args, **kwargs)
    if out is not None:
        kwargs["out"] = out
    if where is not True:
        kwargs["where"] = where
    args = _signed_loop(name, args, kwargs, ufunc.nin)
    return ufunc(*args, **kwargs)


def _columns(a, b, xyxy):
    """The eight columns of pairs of boxes, as views, in tavok's order."""
    if xyxy:
        order_a, order_b = (a[..., 0], a[..., 3], a[..., 2], a[..., 1]), (b[..., 0], b[..., 3], b[..., 2], b[..., 1])
    else:
        order_a, order_b = (a[..., k] for k in range(4)), (b[..., k] for k in range(4))
    return (*order_a, *order_b)


def pairs_call(ufunc, name, a, b, out, where, kwargs, xyxy):
    if where is True:
        return call(ufunc, name, (a, b), out, True, kwargs)
    # A gufunc takes no where=; the element-wise ufunc over the boxes'
    # columns does, with the same broadcasting and no copy.
    a = coordinates(a, name, "coordinates")
    b = coordinates(b, name, "coordinates")
    for box in (a, b):
        if np.ndim(box) == 0 or np.shape(box)[-1] != 4:
            raise ValueError(f"{name}: a box is 4 coordinates, not an array of shape {np.shape(box)}")
    if set(kwargs) - {"order", "subok"}:
        raise TypeError(f"{name}: where= cannot be given with {', '.join(sorted(kwargs))}=")
    return call(_core.area8, name, _columns(a, b, xyxy), out, where, kwargs)
