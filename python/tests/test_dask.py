"""tavok on dask, in process: on a real scheduler and its workers (a
distributed LocalCluster in this process), dask arrays and dataframes are
answered lazily, nothing computed until asked, and equal to numpy's answer.
Skips without Dask's distributed package, unless TAVOK_DASK_REQUIRED is set."""

import numpy as np
import pytest

import tavok
from conftest import dask_modules

da, dd, distributed, pd = dask_modules()

import tavok.dask  # noqa: E402

from test_area import CASES, exact, random_pairs  # noqa: E402

_computed = {"blocks": 0}


def _counted(block):
    _computed["blocks"] += 1
    return block


def counted_array(pairs, rows):
    """pairs as a dask array of blocks of `rows`, each counted in _computed
    when it is computed."""
    import dask

    blocks = [da.from_delayed(dask.delayed(_counted)(pairs[i:i + rows]), shape=pairs[i:i + rows].shape,
                              dtype=pairs.dtype)
              for i in range(0, len(pairs), rows)]
    return da.concatenate(blocks)


@pytest.fixture
def pairs():
    rng = np.random.default_rng(8)
    table = np.array([c[1] for c in CASES], dtype=np.int32)
    return np.concatenate([table, random_pairs(rng, 100_003)])


CALLS = {
    "area8 on eight columns": lambda x: tavok.area8(*(x[:, k] for k in range(8))),
    "area on two dask arrays of boxes": lambda x: tavok.area(x[:, :4], x[:, 4:]),
    "the native area8 ufunc, as area8 gives it dask": lambda x: tavok._core.area8(*(x[:, k] for k in range(8))),
    "tavok.dask.areas": lambda x: tavok.dask.areas(x),
    "tavok.dask.area": lambda x: tavok.dask.area(x[:, :4], x[:, 4:]),
    "map_blocks with tavok.areas": lambda x: x.map_blocks(tavok.areas, drop_axis=1, dtype=np.uint64),
}


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_dask_arrays_are_answered_lazily_and_equal(client, pairs, call):
    _computed["blocks"] = 0
    result = call(counted_array(pairs, 10_000))
    assert isinstance(result, da.Array) and result.dtype == np.uint64
    assert _computed["blocks"] == 0, "answering computed the input"
    got = result.compute()
    assert _computed["blocks"] > 0
    assert np.array_equal(got, exact(pairs))


def test_an_exact_total_of_a_dask_array(client):
    big = da.from_array(np.full(1000, 18446744065119617025, np.uint64), chunks=100)
    assert tavok.dask.total(big).compute() == 1000 * 18446744065119617025


def test_dataframes(client, pairs):
    names = list(tavok.dask.COLUMNS)
    frame = pd.DataFrame(pairs, columns=names, index=np.arange(len(pairs)) * 3)
    lazy = dd.from_pandas(frame, npartitions=7)
    areas = tavok.dask.frame_areas(lazy)
    assert isinstance(areas, dd.Series)
    got = areas.compute()
    assert got.dtype == np.uint64 and got.index.equals(frame.index)
    assert np.array_equal(got.to_numpy(), exact(pairs))
    # The plain ufunc on a dask dataframe's columns, too.
    by_ufunc = tavok.area8(*(lazy[c] for c in names)).compute()
    assert np.array_equal(by_ufunc.to_numpy(), exact(pairs))
    assert tavok.dask.total(areas).compute() == int(exact(pairs).astype(object).sum())


def test_files_read_on_the_workers(client, pairs, tmp_path):
    paths = []
    for k, part in enumerate(np.array_split(pairs, 3)):
        path = tmp_path / f"part-{k}.txt"
        path.write_bytes(b"".join(b" ".join(b"%d" % v for v in row) + b"\n" for row in part.tolist()))
        paths.append(str(path))
    read = tavok.dask.read(paths)
    assert isinstance(read, da.Array)
    assert np.array_equal(read.compute(), pairs)
    lazy, reports = tavok.dask.read(paths, strict=True)
    assert [r.compute() for r in reports] == [[], [], []]


def text_of(rows):
    return b"".join(b" ".join(b"%d" % v for v in row) + b"\n" for row in rows)


# name: the text of a file, and the block sizes it is read in
RANGES = {
    "lines that cross every cut": (text_of(np.arange(8 * 40).reshape(40, 8) - 1000), [7, 48, 49, 1000]),
    "no final LF: the file's end ends its last line": (b"0 10 10 0 5 15 15 5\n1 2 3 4 5 6 7 8", [1, 3, 19, 20, 21]),
    "a cut just after an LF, and just before one": (b"0 10 10 0 5 15 15 5\n" * 4, [20, 21, 19]),
    "empty lines and lines of LFs": (b"\n\n\n1 1 1 1\n\n", [1, 2]),
    "a CR before an LF, a cut between them": (b"0 10 10 0 5 15 15 5\r\n2 2 2 2 2 2 2 2\r\n", [20, 21, 1]),
    "a line longer than many blocks": (b"7 " * 4000 + b"\n1 2\n", [100, 4096]),
    "an empty file": (b"", [1, 64]),
}


@pytest.mark.parametrize("text, blocksizes", RANGES.values(), ids=RANGES.keys())
def test_files_read_by_ranges_give_the_rows_of_the_whole(client, tmp_path, text, blocksizes):
    path = tmp_path / "pairs.txt"
    path.write_bytes(text)
    whole, whole_reports = tavok.read(str(path), strict=True)
    for blocksize in blocksizes:
        read = tavok.dask.read([str(path), path], blocksize)
        tasks = 2 * -(-len(text) // blocksize)
        assert read.numblocks[0] == max(tasks, 1), f"not one task a range of {blocksize} bytes"
        got = read.compute()
        assert got.dtype == np.int32 and np.array_equal(got, np.concatenate([whole, whole])), blocksize
        lazy, reports = tavok.dask.read(path, blocksize, strict=True)
        assert [r.compute() for r in reports] == [whole_reports], blocksize


BLOCKSIZES = {
    "0 bytes": (0, ValueError),
    "a negative size": (-1, ValueError),
    "a size that is no size": ("junk", ValueError),
    "a float": (1.5, TypeError),
    "a bool": (True, TypeError),
}


@pytest.mark.parametrize("blocksize, error", BLOCKSIZES.values(), ids=BLOCKSIZES.keys())
def test_a_blocksize_that_is_not_a_size_is_refused(tmp_path, blocksize, error):
    path = tmp_path / "pairs.txt"
    path.write_bytes(b"0 10 10 0 5 15 15 5\n")
    with pytest.raises(error, match="blocksize"):
        tavok.dask.read(path, blocksize)


def test_a_blocksize_as_users_write_sizes(client, tmp_path):
    path = tmp_path / "pairs.txt"
    path.write_bytes(b"0 10 10 0 5 15 15 5\n" * 2000)
    read = tavok.dask.read(path, "16KiB")
    assert read.numblocks[0] == 3 and len(read.compute()) == 2000


def test_a_float_dask_array_is_refused_before_anything_runs(client):
    with pytest.raises(TypeError, match="floats"):
        tavok.area8(*[da.zeros(10, chunks=5)] * 8)
    with pytest.raises(TypeError, match="floats"):
        tavok.dask.areas(da.zeros((10, 8), chunks=5))
