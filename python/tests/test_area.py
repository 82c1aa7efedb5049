"""The area entry points: tavok's table of cases through each of them, every
integer dtype with its range, layouts and broadcasting, the refusals, the
kernel levels against the portable loop, threads, the GIL, and total()."""

import sys
import threading
import time

import numpy as np
import pytest

import tavok
from tavok import _core

MIN, MAX = -2**31, 2**31 - 1
LARGEST = 18446744065119617025  # (2**32 - 1)**2

# Pairs in tavok's order, x0 y0 x1 y1 x2 y2 x3 y3, and their areas.
CASES = [
    ("squares overlapping", [0, 10, 10, 0, 5, 15, 15, 5], 25),
    ("one inside the other", [0, 10, 10, 0, 2, 8, 4, 3], 10),
    ("around the origin", [-5, 5, 5, -5, -3, 3, 10, -10], 64),
    ("apart along x", [0, 10, 10, 0, 20, 10, 30, 0], 0),
    ("touching along an edge", [0, 10, 10, 0, 10, 10, 20, 0], 0),
    ("touching at a corner", [0, 10, 10, 0, 10, 0, 20, -10], 0),
    ("apart on both axes: two negative lengths make no area", [0, 10, 10, 0, 20, 30, 30, 20], 0),
    ("the same box twice", [3, 9, 7, 1, 3, 9, 7, 1], 32),
    ("zero width", [5, 10, 5, 0, 0, 10, 10, 0], 0),
    ("zero height", [0, 5, 10, 5, 0, 10, 10, 0], 0),
    ("x corners misordered", [10, 10, 0, 0, 0, 10, 10, 0], 0),
    ("y corners misordered", [0, 0, 10, 10, 0, 10, 10, 0], 0),
    ("both boxes misordered", [10, 0, 0, 10, 10, 0, 0, 10], 0),
    ("the full 32-bit square twice: the largest area",
     [MIN, MAX, MAX, MIN, MIN, MAX, MAX, MIN], LARGEST),
    ("a quarter of the plane", [0, MAX, MAX, 0, 0, MAX, MAX, 0], 4611686014132420609),
    ("x ends reversed as far apart as they go", [MAX, MAX, MIN, MIN, MIN, MAX, MAX, MIN], 0),
    ("all of x, height 1", [MIN, 1, MAX, 0, MIN, 1, MAX, 0], 2**32 - 1),
    ("apart by the whole range", [MIN, MIN + 1, MIN + 1, MIN, MAX - 1, MAX, MAX, MAX - 1], 0),
    ("one unit square in a corner", [MAX - 1, MAX, MAX, MAX - 1, MIN, MAX, MAX, MIN], 1),
]
PAIRS = np.array([c[1] for c in CASES], dtype=np.int64)
WANT = np.array([c[2] for c in CASES], dtype=np.uint64)


def to_xyxy(boxes):
    """Boxes in tavok's order as (xmin, ymin, xmax, ymax)."""
    return boxes[..., [0, 3, 2, 1]]


def text_of(pairs):
    return "".join(" ".join(map(str, p)) + "\n" for p in pairs.tolist()).encode()


ENTRY_POINTS = {
    "area": lambda p: tavok.area(p[:, :4], p[:, 4:]),
    "area_xyxy": lambda p: tavok.area_xyxy(to_xyxy(p[:, :4]), to_xyxy(p[:, 4:])),
    "area with where=": lambda p: tavok.area(p[:, :4], p[:, 4:], where=np.ones(len(p), bool),
                                             out=np.zeros(len(p), np.uint64)),
    "area_xyxy with where=": lambda p: tavok.area_xyxy(to_xyxy(p[:, :4]), to_xyxy(p[:, 4:]),
                                                       where=True if len(p) == 0 else np.ones(len(p), bool),
                                                       out=np.zeros(len(p), np.uint64)),
    "area8": lambda p: tavok.area8(*p.T),
    "areas": lambda p: tavok.areas(p, threads=1),
    "areas on threads": lambda p: tavok.areas(p, threads=3),
    "the native ufunc": lambda p: _core.area(p[:, :4], p[:, 4:]),
    "one pair at a time": lambda p: np.array([tavok.area(r[:4], r[4:]) for r in p], np.uint64),
    "read, then areas": lambda p: tavok.areas(tavok.read(text_of(p))),
}


@pytest.mark.parametrize("dtype", [np.int32, np.int64])
@pytest.mark.parametrize("entry", ENTRY_POINTS.values(), ids=ENTRY_POINTS.keys())
def test_the_table_through_every_entry_point(entry, dtype):
    got = entry(PAIRS.astype(dtype))
    assert got.dtype == np.uint64
    bad = [(CASES[i][0], int(got[i]), int(WANT[i])) for i in np.flatnonzero(got != WANT)]
    assert not bad, f"(case, got, wanted): {bad}"


def test_a_scalar_pair_gives_a_uint64_scalar():
    got = tavok.area([MIN, MAX, MAX, MIN], [MIN, MAX, MAX, MIN])
    assert isinstance(got, np.uint64) and int(got) == LARGEST


def exact(pairs):
    """The areas by Python's own integers, for any pairs of int32 values."""
    out = []
    for x0, y0, x1, y1, x2, y2, x3, y3 in pairs.tolist():
        dx = min(x1, x3) - max(x0, x2)
        dy = min(y0, y2) - max(y1, y3)
        out.append(dx * dy if dx > 0 and dy > 0 else 0)
    return np.array(out, dtype=np.uint64)


def random_pairs(rng, n):
    """Pairs that meet as often as not: small boxes, boxes near the ends of
    the range, and boxes anywhere in it."""
    kind = rng.integers(0, 3, n)[:, None]
    small = rng.integers(-60, 60, (n, 8))
    edge = np.where(rng.integers(0, 2, (n, 8)) == 1, MAX - rng.integers(0, 2**20, (n, 8)),
                    MIN + rng.integers(0, 2**20, (n, 8)))
    anywhere = rng.integers(MIN, MAX, (n, 8), endpoint=True)
    return np.select([kind == 0, kind == 1], [small, edge], anywhere).astype(np.int32)


@pytest.mark.parametrize("level", _core.levels())
@pytest.mark.parametrize("how", ["tavok", "xyxy", "columns"])
def test_each_kernel_level_gives_the_portable_answer(rng, level, how):
    pairs = np.concatenate([PAIRS.astype(np.int32), random_pairs(rng, 20000)])
    for n in [0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, len(pairs)]:
        part = np.ascontiguousarray(pairs[:n])
        given = np.ascontiguousarray(part.T) if how == "columns" else part
        want = np.empty(n, np.uint64)
        got = np.full(n, 7, np.uint64)
        _core.at_level("portable", how, given, want)
        _core.at_level(level, how, given, got)
        assert np.array_equal(got, want), f"{level} {how} differs from portable on {n} pairs"
    if how == "tavok":
        assert np.array_equal(want, exact(pairs)), "the portable loop is not exact"


def test_the_chosen_level_is_the_most_this_processor_runs():
    assert _core.chosen_level == _core.levels()[-1]


INTEGER_DTYPES = [np.int8, np.int16, np.int32, np.int64, np.uint8, np.uint16, np.uint32, np.uint64,
                  np.longlong, np.ulonglong]


@pytest.mark.parametrize("dtype", INTEGER_DTYPES, ids=lambda d: np.dtype(d).char + np.dtype(d).name)
def test_every_integer_dtype_within_its_range_and_int32s(rng, dtype):
    info = np.iinfo(dtype)
    lo, hi = max(info.min, MIN), min(info.max, MAX)
    pairs = rng.integers(lo, hi, (5000, 8), endpoint=True).astype(dtype)
    pairs[0] = [lo, hi, hi, lo, lo, hi, hi, lo]
    want = exact(pairs.astype(np.int64))
    for name, entry in [("area", ENTRY_POINTS["area"]), ("area8", ENTRY_POINTS["area8"]),
                        ("areas", ENTRY_POINTS["areas on threads"])]:
        assert np.array_equal(entry(pairs), want), f"{name} on {np.dtype(dtype)}"


OUTSIDE = [(np.int64, 2**31), (np.int64, -2**31 - 1), (np.int64, -2**63), (np.uint32, 2**31),
           (np.uint64, 2**31), (np.uint64, 2**64 - 1), (np.longlong, 2**40)]


@pytest.mark.parametrize("dtype,value", OUTSIDE, ids=[f"{np.dtype(d).name} {v}" for d, v in OUTSIDE])
@pytest.mark.parametrize("entry", ["area", "area8", "areas", "areas on threads", "the native ufunc"])
def test_a_value_outside_int32_is_refused_by_name(dtype, value, entry):
    pairs = np.zeros((300000, 8), dtype=dtype)
    pairs[:, 2] = 10
    pairs[:, 1] = 10
    pairs[200001, 5] = value
    with pytest.raises(ValueError, match=rf"coordinate {value} is outside int32"):
        ENTRY_POINTS[entry](pairs)


# Calls with one box's coordinates uint64 (u) and the other's signed (s),
# for which numpy has no common integer type.
BESIDE_SIGNED = {
    "area": lambda u, s: tavok.area(u, s),
    "area_xyxy": lambda u, s: tavok.area_xyxy(to_xyxy(u), to_xyxy(s)),
    "area with where=": lambda u, s: tavok.area(u, s, where=[True], out=np.zeros(1, np.uint64))[0],
    "area8": lambda u, s: tavok.area8(*_columns_of(u), *_columns_of(s))[0],
    "area8, uint64 beside Python ints": lambda u, s: tavok.area8(*_columns_of(u), *s.tolist())[0],
    "area8 on pandas Series": lambda u, s: _series_area8(u, s),
}


def _columns_of(box):
    """A box's coordinates as four arrays of one, of its dtype."""
    return [box[k:k + 1] for k in range(4)]


def _series_area8(u, s):
    pd = pytest.importorskip("pandas")
    return tavok.area8(*(pd.Series([v], dtype=v.dtype) for v in [*u, *s]))[0]


@pytest.mark.parametrize("order", ["<u8", ">u8"])
@pytest.mark.parametrize("call", BESIDE_SIGNED.values(), ids=BESIDE_SIGNED.keys())
def test_uint64_beside_signed_coordinates(call, order):
    signed = np.array([5, 15, 15, 5], np.int64)
    assert call(np.array([0, 10, 10, 0], order), signed) == 25
    for value in [2**31, 2**64 - 5]:
        with pytest.raises(ValueError, match=f"coordinate {value} is outside"):
            call(np.array([0, value, 10, 0], order), signed)


REFUSED = [
    ("float64 coordinates", lambda: tavok.area(np.array([0, 10, 10, 0.0]), [5, 15, 15, 5]), TypeError, "floats"),
    ("a list with a float", lambda: tavok.area([0, 10, 10, 0.5], [5, 15, 15, 5]), TypeError, "floats"),
    ("float32 columns", lambda: tavok.area8(*np.zeros((8, 3), np.float32)), TypeError, "floats"),
    ("float16 pairs", lambda: tavok.areas(np.zeros((3, 8), np.float16)), TypeError, "floats"),
    ("complex", lambda: tavok.area(np.zeros(4, complex), np.zeros(4, int)), TypeError, "complex"),
    ("booleans", lambda: tavok.area(np.ones(4, bool), np.zeros(4, int)), TypeError, "booleans"),
    ("objects", lambda: tavok.area(np.array([0, 10, 10, 0], object), [5, 15, 15, 5]), TypeError, "objects"),
    ("Python ints past int64", lambda: tavok.area([0, 2**70, 10, 0], [5, 15, 15, 5]), ValueError,
     r"^tavok.area: coordinate 1180591620717411303424 is outside int32 \(-2147483648 to 2147483647\)$"),
    ("Python ints past int64 beside negative ones", lambda: tavok.area8(2**63, -1, 0, 0, 0, 0, 0, 0), ValueError,
     "coordinate 9223372036854775808 is outside int32"),
    ("a Python int past int32", lambda: tavok.areas([[0, 2**32, 10, 0, 5, 15, 15, 5]]), ValueError,
     r"^tavok.areas: coordinate 4294967296 is outside int32 \(-2147483648 to 2147483647\)$"),
    ("strings", lambda: tavok.area(["0", "10", "10", "0"], [5, 15, 15, 5]), TypeError, "strings"),
    ("bytes", lambda: tavok.areas(np.array([[b"1"] * 8])), TypeError, "bytes"),
    ("dates", lambda: tavok.area8(*[np.datetime64("2026-01-01")] * 8), TypeError, "dates"),
    ("floats to the native ufunc", lambda: _core.area8(*[0.5] * 8), TypeError, "not supported"),
    ("floats to total", lambda: tavok.total(np.ones(3)), TypeError, "floats"),
    ("a box of 3", lambda: tavok.area([0, 10, 10], [5, 15, 15]), ValueError, "mismatch in its core dimension"),
    ("a box of 5", lambda: tavok.area_xyxy(np.zeros((2, 5), int), np.zeros((2, 4), int)), ValueError, "core dimension"),
    ("a scalar for a box", lambda: tavok.area(3, [5, 15, 15, 5]), ValueError, "does not have enough dimensions"),
    ("a box of 3 with where=", lambda: tavok.area([0, 10, 10], [5, 15, 15], where=[True]), ValueError, "a box is 4 coordinates"),
    ("shapes that do not broadcast", lambda: tavok.area(np.zeros((2, 4), int), np.zeros((3, 4), int)), ValueError, "broadcast"),
    ("pairs of 7", lambda: tavok.areas(np.zeros((3, 7), int)), ValueError, r"shape \(N, 8\)"),
    ("one pair without its axis", lambda: tavok.areas(np.zeros(8, int)), ValueError, r"shape \(N, 8\)"),
    ("pairs in 3 dimensions", lambda: tavok.areas(np.zeros((2, 3, 8), int)), ValueError, r"shape \(N, 8\)"),
    ("out= int64", lambda: tavok.area(np.zeros(4, int), np.zeros(4, int), out=np.zeros((), np.int64)), TypeError, "uint64"),
    ("out= float64", lambda: tavok.area8(*[0] * 8, out=np.zeros(())), TypeError, "uint64"),
    ("out= uint32", lambda: tavok.areas(np.zeros((2, 8), int), out=np.zeros(2, np.uint32)), TypeError, "uint64"),
    ("out= int64 with where=", lambda: tavok.area(np.zeros((2, 4), int), np.zeros((2, 4), int), out=np.zeros(2, np.int64), where=[True, False]), TypeError, "uint64"),
    ("out= a list", lambda: tavok.area(np.zeros(4, int), np.zeros(4, int), out=[0]), TypeError, "numpy array"),
    ("out= of two", lambda: tavok.area8(*[0] * 8, out=(np.zeros((), np.uint64),) * 2), TypeError, "one array"),
    ("out= of another shape", lambda: tavok.areas(np.zeros((2, 8), int), out=np.zeros(3, np.uint64)), ValueError, "shape"),
    ("out= read-only", lambda: tavok.areas(np.zeros((2, 8), int), out=np.broadcast_to(np.zeros(1, np.uint64), (2,))), ValueError, "read-only"),
    ("out= too small for the gufunc", lambda: tavok.area(np.zeros((3, 4), int), np.zeros(4, int), out=np.zeros(2, np.uint64)), ValueError, ""),
    ("casting=", lambda: tavok.area([0.5] * 4, [0] * 4, casting="unsafe"), TypeError, "casting= is not taken"),
    ("dtype=", lambda: tavok.area8(*[0] * 8, dtype=np.float64), TypeError, "dtype= is not taken"),
    ("signature=", lambda: tavok.area([0] * 4, [0] * 4, signature="dd->d"), TypeError, "signature= is not taken"),
    ("an unknown keyword", lambda: tavok.area([0] * 4, [0] * 4, colour=1), TypeError, "unexpected keyword"),
    ("threads=0", lambda: tavok.areas(np.zeros((2, 8), int), threads=0), ValueError, "at least 1"),
    ("threads=1.5", lambda: tavok.areas(np.zeros((2, 8), int), threads=1.5), TypeError, "an int"),
    ("threads=True", lambda: tavok.read(b"", threads=True), TypeError, "an int"),
    ("read of a number", lambda: tavok.read(12), TypeError, "a path, bytes or a binary file"),
]


@pytest.mark.parametrize("call,error,message", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_refused(call, error, message):
    with pytest.raises(error, match=message or None):
        call()


def test_a_refusal_writes_nothing_into_out():
    out = np.full(3, 9, np.uint64)
    with pytest.raises(TypeError):
        tavok.area(np.zeros((3, 4)), np.zeros((3, 4)), out=out)
    assert (out == 9).all()


def layouts(pairs):
    """The same pairs in other layouts: strided, Fortran-ordered, reversed,
    big-endian, and as a copy from a wider array."""
    wide = np.zeros((len(pairs), 11), pairs.dtype)
    wide[:, 2:10] = pairs
    yield "contiguous", pairs
    yield "columns of a wider array", wide[:, 2:10]
    yield "every other row", np.repeat(pairs, 2, axis=0)[::2]
    yield "Fortran order", np.asfortranarray(pairs)
    yield "rows reversed", pairs[::-1][::-1]
    yield "big-endian int32", pairs.astype(">i4")
    yield "big-endian int64", pairs.astype(">i8")


@pytest.mark.parametrize("entry", ["area", "area_xyxy", "area8", "areas", "areas on threads"])
def test_layouts_give_the_same_areas(rng, entry):
    pairs = np.concatenate([PAIRS.astype(np.int32), random_pairs(rng, 3001)])
    want = exact(pairs)
    for name, given in layouts(pairs):
        assert np.array_equal(ENTRY_POINTS[entry](given), want), name


def test_out_and_where(rng):
    pairs = random_pairs(rng, 1001)
    want = exact(pairs)
    out = np.full(1001, 7, np.uint64)
    assert tavok.area(pairs[:, :4], pairs[:, 4:], out=out) is out
    assert np.array_equal(out, want)
    out[:] = 7
    assert tavok.areas(pairs, out=out) is out
    assert np.array_equal(out, want)
    strided = np.full(2002, 7, np.uint64)
    tavok.areas(pairs, out=strided[::2])
    assert np.array_equal(strided[::2], want) and (strided[1::2] == 7).all()
    big_endian = np.zeros(1001, ">u8")
    tavok.areas(pairs, out=big_endian)
    assert np.array_equal(big_endian, want)
    mask = rng.integers(0, 2, 1001).astype(bool)
    for fn, a, b in [(tavok.area, pairs[:, :4], pairs[:, 4:]),
                     (tavok.area_xyxy, to_xyxy(pairs[:, :4]), to_xyxy(pairs[:, 4:]))]:
        out = np.full(1001, 7, np.uint64)
        fn(a, b, out=(out,), where=mask)
        assert np.array_equal(out, np.where(mask, want, 7)), fn.__name__
    out = np.full(1001, 7, np.uint64)
    tavok.area8(*pairs.T, out=out, where=mask)
    assert np.array_equal(out, np.where(mask, want, 7))


def test_many_mib_of_areas_wherever_out_begins(rng):
    # Areas of many MiB go to memory past the caches, a cache line at a
    # time, from the first place one begins: out= may begin anywhere, and
    # every area before that place and after the last whole line is its own.
    n = (1 << 18) + 13
    pairs = random_pairs(rng, n)
    through_the_caches = np.full(2 * n, 7, np.uint64)[::2]
    tavok.areas(pairs, out=through_the_caches, threads=1)
    assert np.array_equal(through_the_caches[:1000], exact(pairs[:1000]))
    room = bytearray(8 * n + 64)
    for skip in [0, 8, 24, 56, 1, 3]:
        out = np.frombuffer(room, np.uint64, n, offset=skip)
        out[:] = 7
        assert tavok.areas(pairs, out=out, threads=1) is out
        assert np.array_equal(out, through_the_caches), f"out= {skip} bytes into its buffer"


def test_broadcasting_shapes(rng):
    boxes = random_pairs(rng, 40)[:, :4]
    others = random_pairs(rng, 30)[:, 4:]
    matrix = tavok.area(boxes[:, None], others[None])
    assert matrix.shape == (40, 30)
    want = exact(np.concatenate(np.broadcast_arrays(boxes[:, None], others[None]), axis=-1).reshape(-1, 8))
    assert np.array_equal(matrix.ravel(), want)
    assert tavok.area(boxes, others[0]).shape == (40,)
    assert np.array_equal(tavok.area(boxes, others[0]), matrix[:, 0])
    assert tavok.area(boxes.reshape(2, 20, 4), others[:20]).shape == (2, 20)
    assert tavok.area(np.zeros((0, 4), int), others[0]).shape == (0,)
    assert tavok.area(np.zeros((5, 0, 4), int), np.zeros((1, 4), int)).shape == (5, 0)
    assert tavok.areas(np.zeros((0, 8), int)).shape == (0,)
    assert tavok.area8(*[np.zeros((0, 3), int)] * 8).shape == (0, 3)
    mask = np.array([True, False, True])
    out = np.full((40, 3), 7, np.uint64)
    tavok.area(boxes[:, None], others[None, :3], out=out, where=mask)
    assert np.array_equal(out, np.where(mask, matrix[:, :3], 7))
    # The boxes along another axis, as gufuncs take them.
    assert np.array_equal(tavok.area(boxes.T, others[0], axes=[0, 0, ()]), matrix[:, 0])
    cols = [np.arange(3)[:, None] * 0 + c for c in (0, 10, 10, 0)]
    assert tavok.area8(*cols, 5, 15, 15, 5).shape == (3, 1)


def test_threads_give_what_one_thread_gives(rng):
    pairs = random_pairs(rng, 1_000_003)
    one = tavok.areas(pairs, threads=1)
    assert np.array_equal(one[:2000], exact(pairs[:2000]))
    for threads in [2, 3, 7, 16, 64]:
        assert np.array_equal(tavok.areas(pairs, threads=threads), one), f"{threads} threads"
        assert np.array_equal(tavok.areas(pairs.astype(np.int64), threads=threads), one), f"{threads} threads, int64"


def runs_alongside(call):
    """Whether another Python thread runs while call() does: the GIL is
    released. The other thread counts; a call that held the GIL would let it
    count only within a switch interval or two of the call's start and end,
    so a count well inside the call is what a released GIL shows."""
    stamps = []
    done = threading.Event()

    def count():
        while not done.is_set():
            stamps.append(time.perf_counter())

    other = threading.Thread(target=count)
    other.start()
    try:
        while len(stamps) < 10:
            time.sleep(0.001)
        start = time.perf_counter()
        call()
        end = time.perf_counter()
    finally:
        done.set()
        other.join()
    margin = 2 * sys.getswitchinterval()
    return any(start + margin < s < end - margin for s in stamps)


def long_enough(make, seconds=0.25, largest=1 << 6):
    """make(k) with the least k of 1, 2, 4, ... up to `largest` whose call
    takes `seconds` here, however fast this machine is: long against a
    switch interval, and short enough for the suite."""
    k = 1
    while True:
        call = make(k)
        began = time.perf_counter()
        call()
        if time.perf_counter() - began >= seconds or k >= largest:
            return call
        k *= 2


def test_the_gil_is_released_while_it_works():
    # Each call made long enough on this machine, from inputs that take a
    # few hundredths of a second on the development machine's cores.
    row = np.ones(8, np.int8)
    column = np.arange(2000, dtype=np.int64)
    makes = {
        "areas": lambda k: (lambda p=np.broadcast_to(row, (k << 21, 8)): tavok.areas(p, threads=1)),
        "area": lambda k: (lambda b=np.arange(8000 * k, dtype=np.int64).reshape(-1, 4),
                           m=np.empty((2000 * k, 2000), np.uint64):
                           tavok.area(b[:, None], b[None, :2000], out=m)),
        "area8": lambda k: (lambda c=np.arange(2000 * k, dtype=np.int64), m=np.empty((2000 * k, 2000), np.uint64):
                            tavok.area8(*[c[:, None], column[None]] * 4, out=m)),
        "read": lambda k: (lambda t=b"1 2 3 4 5 6 7 8\n" * (k << 18): tavok.read(t, threads=1)),
        "total": lambda k: (lambda a=np.broadcast_to(np.int8(1), (k << 22,)): tavok.total(a)),
    }
    held = [name for name, make in makes.items() if not runs_alongside(long_enough(make))]
    assert not held, f"held the GIL: {held}"


TOTALS = [
    ("past 2**64", np.array([LARGEST] * 3, np.uint64), 3 * LARGEST),
    ("uint64 at its end", np.array([2**64 - 1] * 5, np.uint64), 5 * (2**64 - 1)),
    ("signed, negative", np.array([-2**63] * 4, np.int64), -2**65),
    ("empty", np.zeros(0, np.uint64), 0),
    ("two dimensions, strided", np.full((6, 4), LARGEST, np.uint64)[::2, 1:], 9 * LARGEST),
    ("big-endian", np.array([LARGEST] * 2, ">u8"), 2 * LARGEST),
    ("small integers", np.arange(100, dtype=np.uint8), 4950),
    ("a list", [1, 2, 3], 6),
    ("Python ints past int64", [2**63, 1], 2**63 + 1),
    ("Python ints past uint64 beside negative ones", [2**70, -1], 2**70 - 1),
]


@pytest.mark.parametrize("values,want", [t[1:] for t in TOTALS], ids=[t[0] for t in TOTALS])
def test_total_is_exact(values, want):
    got = tavok.total(values)
    assert type(got) is int and got == want


def test_total_of_a_pandas_series():
    pd = pytest.importorskip("pandas")
    series = pd.Series(np.full(3, LARGEST, np.uint64))
    assert int(series.sum()) != 3 * LARGEST  # pandas wraps
    assert tavok.total(series) == 3 * LARGEST


def test_pandas_series_give_a_uint64_series():
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame(PAIRS, columns=["x0", "y0", "x1", "y1", "x2", "y2", "x3", "y3"],
                         index=np.arange(len(PAIRS)) * 10)
    got = tavok.area8(*(frame[c] for c in frame.columns))
    assert isinstance(got, pd.Series) and got.dtype == np.uint64
    assert got.index.equals(frame.index) and np.array_equal(got.to_numpy(), WANT)


# Every entry point that writes areas to out=, as (pairs, out) -> None.
WRITERS = {
    "area": lambda p, o: tavok.area(p[:, :4], p[:, 4:], out=o),
    "area_xyxy": lambda p, o: tavok.area_xyxy(to_xyxy(p[:, :4]), to_xyxy(p[:, 4:]), out=o),
    "area with where=": lambda p, o: tavok.area(p[:, :4], p[:, 4:], out=o, where=True if len(p) == 0 else np.ones(len(p), bool)),
    "area8": lambda p, o: tavok.area8(*p.T, out=o),
    "area8 with where=": lambda p, o: tavok.area8(*p.T, out=o, where=np.ones(len(p), bool)),
    "areas": lambda p, o: tavok.areas(p, out=o, threads=1),
    "areas on threads": lambda p, o: tavok.areas(p, out=o, threads=3),
}


# Views of a larger array to write n areas into: (name, its size, the view).
OUT_LAYOUTS = [
    ("strided", lambda n: 3 * n + 9, lambda room, n: room[1::3][:n]),
    ("offset", lambda n: n + 9, lambda room, n: room[5:5 + n]),
    ("reversed", lambda n: n + 9, lambda room, n: room[2:2 + n][::-1]),
    ("reversed and strided", lambda n: 2 * n + 9, lambda room, n: room[::-2][:n]),
    ("unaligned", lambda n: n + 2, lambda room, n: np.frombuffer(room.data, np.uint64, n, offset=3)),
]


@pytest.mark.parametrize("dtype", [np.int32, np.int64, ">i4"])
@pytest.mark.parametrize("writer", WRITERS.values(), ids=WRITERS.keys())
def test_out_in_every_layout(rng, writer, dtype):
    pairs = np.concatenate([PAIRS, random_pairs(rng, 3001)]).astype(dtype)
    want = exact(pairs.astype(np.int64))
    n = len(pairs)
    for name, size, view in OUT_LAYOUTS:
        room = np.full(size(n), 7, np.uint64)
        before = room.view(np.uint8).copy()
        covered = np.zeros(size(n), np.uint64)
        view(covered, n)[:] = 2**64 - 1
        outside = covered.view(np.uint8) == 0
        out = view(room, n)
        writer(pairs, out)
        assert np.array_equal(out, want), f"{name}: wrong areas"
        assert np.array_equal(room.view(np.uint8)[outside], before[outside]), f"{name}: written past out="


@pytest.mark.parametrize("n,where", [(16, 8), (1_000_003, 8), (1_000_003, 100_000), (1_000_003, -5)])
@pytest.mark.parametrize("writer", WRITERS.values(), ids=WRITERS.keys())
def test_out_overlapping_the_pairs(writer, n, where):
    # out= a view of the pairs' own memory, from pair `where` on (or before
    # the first, for a negative one): areas written must not change pairs
    # not yet read.
    pairs = np.tile(np.array([0, 10, 10, 0, 5, 15, 15, 5], np.uint64), (n + 20, 1))
    pairs[::7, 4:] = [20, 10, 30, 0]  # every 7th apart
    areas = np.where(np.arange(n + 20) % 7 == 0, 0, 25).astype(np.uint64)
    rows, want = pairs[10:10 + n], areas[10:10 + n]
    start = (10 + where) * 8
    out = pairs.reshape(-1)[start:start + n]
    writer(rows, out)
    assert np.array_equal(out, want), f"{np.count_nonzero(out != want)} wrong areas"
