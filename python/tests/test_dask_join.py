"""tavok.dask.overlaps and overlaps_xyxy: dask arrays and dataframes of
boxes joined against boxes in memory, on a real scheduler and its workers,
lazily, each block computed once, against tavok.overlaps on the whole;
and the refusals, before anything runs where the dtypes tell. Skips
without Dask's distributed package, unless TAVOK_DASK_REQUIRED is set."""

import doctest

import numpy as np
import pytest

import tavok
from conftest import dask_modules

da, dd, distributed, pd = dask_modules()

import dask  # noqa: E402

import tavok.dask  # noqa: E402
import tavok.dask.join  # noqa: E402

from test_join import MAX, MIN, SHAPES, assert_same  # noqa: E402

_computed = []


def _counted(k, block):
    _computed.append(k)
    return block


def from_blocks(a, rows, known=True):
    """a as a dask array of blocks of the given rows, each block noted in
    _computed when it is computed; with known=False its rows are np.nan
    until then, as tavok.dask.read gives them."""
    starts = np.cumsum([0] + list(rows))
    assert starts[-1] == len(a)
    blocks = [da.from_delayed(dask.delayed(_counted, pure=False)(k, a[s:e]),
                              shape=(e - s if known else np.nan, 4), dtype=a.dtype)
              for k, (s, e) in enumerate(zip(starts[:-1], starts[1:]))]
    return da.concatenate(blocks) if blocks else da.from_array(a[:0])


def boxes(shape, n, seed):
    return SHAPES[shape](np.random.default_rng(seed), n)


A = boxes("uniform small boxes", 97, 1)

# name: the rows of each block of A
CHUNKINGS = {
    "one block": [97],
    "blocks of one row": [1] * 97,
    "empty blocks first, between and last": [0, 30, 0, 0, 67, 0],
    "uneven blocks": [5, 50, 1, 41],
}

# name: b
BS = {
    "uniform small boxes": boxes("uniform small boxes", 80, 2),
    "corners in any order, some given another way": boxes("corners in any order", 80, 3) * 10,
    "no boxes": np.zeros((0, 4), np.int64),
}


@pytest.mark.parametrize("known", [True, False], ids=["rows known", "rows unknown"])
@pytest.mark.parametrize("rows", CHUNKINGS.values(), ids=CHUNKINGS.keys())
@pytest.mark.parametrize("b", BS.values(), ids=BS.keys())
def test_arrays_agree_with_the_whole_each_block_computed_once(client, rows, known, b):
    for join, plain, a in [(tavok.dask.overlaps, tavok.overlaps, A),
                           (tavok.dask.overlaps_xyxy, tavok.overlaps_xyxy, A[:, [0, 3, 2, 1]])]:
        _computed.clear()
        given = from_blocks(a, rows, known)
        lazy = join(given, b)
        assert _computed == [], "joining computed the boxes"
        assert all(isinstance(x, da.Array) and x.ndim == 1 for x in lazy)
        assert all(x.numblocks == given.numblocks[:1] for x in lazy), "not one task a block"
        got = dask.compute(*lazy)
        assert len(set(_computed)) == len(_computed), "a block computed twice"
        assert {k for k, n in enumerate(rows) if n} <= set(_computed)
        assert_same(got, plain(a, b))


def test_the_32_bit_extremes_and_the_largest_area(client):
    a = np.concatenate([boxes("the 32-bit extremes", 60, 4), [[MIN, MAX, MAX, MIN]] * 2])
    b = np.concatenate([boxes("the 32-bit extremes", 60, 5), [[MIN, MAX, MAX, MIN]]])
    for rows in ([62], [1] * 62, [31, 0, 31]):
        got = dask.compute(*tavok.dask.overlaps(from_blocks(a, rows), b))
        assert_same(got, tavok.overlaps(a, b))
        assert got[2][-1] == (2**32 - 1)**2


COLUMN_CHUNKS = {
    "columns in chunks of 2": lambda a: da.from_array(a, chunks=(10, 2)),
    "columns in chunks of 1 and 3": lambda a: da.from_array(a, chunks=((40, 57), (1, 3))),
    "a numpy array, one block": lambda a: a,
}


@pytest.mark.parametrize("make", COLUMN_CHUNKS.values(), ids=COLUMN_CHUNKS.keys())
def test_arrays_chunked_along_their_columns_are_rechunked(client, make):
    b = BS["uniform small boxes"]
    for threads in (1, 3, None):
        assert_same(dask.compute(*tavok.dask.overlaps(make(A), b, threads=threads)), tavok.overlaps(A, b))


IN_MEMORY = {
    "a list of lists": lambda b: b.tolist(),
    "a pandas frame": lambda b: pd.DataFrame(b, columns=["x0", "y0", "x1", "y1"]),
    "big-endian uint16": lambda b: b.astype(">u2"),
}


@pytest.mark.parametrize("given", IN_MEMORY.values(), ids=IN_MEMORY.keys())
def test_b_may_be_anything_tavok_overlaps_takes(client, given):
    b = BS["uniform small boxes"]
    assert_same(dask.compute(*tavok.dask.overlaps(from_blocks(A, [40, 57]), given(b))),
                tavok.overlaps(A, b))


def _restarted(part):
    return part.reset_index(drop=True)


# name: A as a dask dataframe, whose partitions' lengths Dask does not say
FRAMES = {
    "from pandas, an index that is no row's position": lambda f: dd.from_pandas(
        f.set_axis(np.arange(len(f))[::-1] * 3 + 7), npartitions=6, sort=False),
    "each partition's index from 0, as read_csv gives": lambda f: dd.from_delayed(
        [dask.delayed(_restarted)(f.iloc[s:e]) for s, e in [(0, 10), (10, 10), (10, 60), (60, 97)]],
        meta=f.iloc[:0]),
    "partitions of one row": lambda f: dd.from_pandas(f, npartitions=97),
}


@pytest.mark.parametrize("make", FRAMES.values(), ids=FRAMES.keys())
def test_dataframes_number_rows_by_their_position_in_the_whole(client, make):
    b = BS["corners in any order, some given another way"]
    frame = pd.DataFrame({"x0": A[:, 0].astype(np.int16), "y0": A[:, 1].astype(np.uint64),
                          "x1": A[:, 2].astype(np.int32), "y1": A[:, 3], "name": "box"})
    lazy = make(frame)
    want = tavok.overlaps(A, b)
    got = tavok.dask.overlaps(lazy, b, columns=["x0", "y0", "x1", "y1"])
    assert isinstance(got, dd.DataFrame) and got.npartitions == lazy.npartitions
    computed = got.compute()
    assert list(computed.columns) == ["i", "j", "area"]
    assert_same([computed[c].to_numpy() for c in ("i", "j", "area")], want)
    # Four columns alone are taken as they stand, here as xyxy.
    xyxy = make(frame[["x0", "y1", "x1", "y0"]]).rename(columns={"x0": "xmin", "y1": "ymin", "x1": "xmax", "y0": "ymax"})
    computed = tavok.dask.overlaps_xyxy(xyxy, b[:, [0, 3, 2, 1]]).compute()
    assert_same([computed[c].to_numpy() for c in ("i", "j", "area")], want)


def test_an_empty_dataframe(client):
    frame = dd.from_pandas(pd.DataFrame(np.zeros((0, 4), np.int32), columns=list("abcd")), npartitions=1)
    got = tavok.dask.overlaps(frame, BS["uniform small boxes"]).compute()
    assert len(got) == 0 and got.dtypes.tolist() == [np.intp, np.intp, np.uint64]


BOX = np.array([[0, 10, 10, 0]])
FRAME = pd.DataFrame(np.zeros((3, 4), np.int32), columns=["x0", "y0", "x1", "y1"])

# name: a, b, keywords, the error, what it says; each refused before any
# task runs
REFUSED = [
    ("a of floats", da.zeros((4, 4), chunks=2), BOX, {}, TypeError, "a's coordinates must be integers, not floats"),
    ("a of booleans", da.zeros((4, 4), dtype=bool, chunks=2), BOX, {}, TypeError, "not booleans"),
    ("a frame with a column of floats", dd.from_pandas(FRAME.astype({"y1": float}), npartitions=2), BOX, {},
     TypeError, "column 'y1' must be integers, not floats"),
    ("a frame with a column of objects", dd.from_pandas(FRAME.astype({"x0": object}), npartitions=2), BOX, {},
     TypeError, "column 'x0' must be integers, not objects"),
    ("a of three columns", da.zeros((4, 3), dtype=int, chunks=2), BOX, {}, ValueError, r"shape \(N, 4\), not \(4, 3\)"),
    ("a of one dimension", da.zeros(4, dtype=int, chunks=2), BOX, {}, ValueError, r"shape \(N, 4\), not \(4,\)"),
    ("a frame of five columns", dd.from_pandas(FRAME.assign(z=1), npartitions=2), BOX, {},
     ValueError, "4 columns, not 5; name the four with columns="),
    ("columns= of three", dd.from_pandas(FRAME, npartitions=2), BOX, {"columns": ["x0", "y0", "x1"]},
     ValueError, "names 4 columns, not 3"),
    ("columns= naming no column", dd.from_pandas(FRAME, npartitions=2), BOX, {"columns": ["x0", "y0", "x1", "y2"]},
     ValueError, "no column 'y2'"),
    ("columns= for an array", da.zeros((4, 4), dtype=int, chunks=2), BOX, {"columns": list("abcd")},
     TypeError, "columns= is for a dataframe"),
    ("a dask series", dd.from_pandas(FRAME, npartitions=2)["x0"], BOX, {}, TypeError, "not a Series"),
    ("b left out", da.zeros((4, 4), dtype=int, chunks=2), None, {}, TypeError, r"b=a\.compute\(\)"),
    ("b a dask array", da.zeros((4, 4), dtype=int, chunks=2), da.from_array(BOX), {}, TypeError,
     r"b must be in memory, not a dask Array: give b\.compute\(\)"),
    ("b of floats", da.zeros((4, 4), dtype=int, chunks=2), BOX.astype(float), {}, TypeError,
     "b's coordinates must be integers, not floats"),
    ("b above int32", da.zeros((4, 4), dtype=int, chunks=2), np.array([[0, 2**31, 1, 0]]), {}, ValueError,
     "coordinate 2147483648 is outside int32"),
    ("b of three columns", da.zeros((4, 4), dtype=int, chunks=2), np.zeros((2, 3), int), {}, ValueError,
     r"b must be an array of shape \(N, 4\), not \(2, 3\)"),
    ("no thread", da.zeros((4, 4), dtype=int, chunks=2), BOX, {"threads": 0}, ValueError, "threads= must be at least 1"),
    ("threads not an int", da.zeros((4, 4), dtype=int, chunks=2), BOX, {"threads": 1.5}, TypeError, "threads= must be an int"),
]


@pytest.mark.parametrize("a, b, keywords, error, message", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_refuses_what_is_not_boxes_of_int32_before_any_task(a, b, keywords, error, message):
    for join in (tavok.dask.overlaps, tavok.dask.overlaps_xyxy):
        with pytest.raises(error, match=rf"^tavok\.dask\.{join.__name__}: .*{message}"):
            join(a, b, **keywords)


OUTSIDE = {
    "an array's block": lambda: tavok.dask.overlaps(from_blocks(np.array([[0, 10, 10, 0]] * 3 + [[0, 10, -2**31 - 1, 0]]),
                                                                [2, 2]), BOX)[0],
    "an array's block of uint64": lambda: tavok.dask.overlaps(from_blocks(np.array([[0, 2**64 - 1, 1, 0]], np.uint64),
                                                                          [1], known=False), BOX)[2],
    "a frame's partition": lambda: tavok.dask.overlaps(dd.from_pandas(FRAME.astype(np.int64).assign(y0=[0, 0, 2**31]),
                                                                      npartitions=2), BOX),
}


@pytest.mark.parametrize("lazy", OUTSIDE.values(), ids=OUTSIDE.keys())
def test_a_coordinate_outside_int32_is_named_when_its_block_is_computed(client, lazy):
    result = lazy()
    with pytest.raises(ValueError, match=r"^tavok\.dask\.overlaps: coordinate (-2147483649|18446744073709551615|2147483648)"
                                         r" is outside int32"):
        result.compute()


def test_the_docstrings_example(client):
    result = doctest.testmod(tavok.dask.join, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.attempted > 0 and result.failed == 0
