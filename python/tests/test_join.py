"""tavok.overlaps and tavok.overlaps_xyxy: against the dense tavok.area
matrix on random and adversarial sets, the same answer on every number of
threads, every integer dtype and layout, the refusals, and Ctrl-C."""

import doctest
import os
import re
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import tavok
import tavok.join

MIN, MAX = -2**31, 2**31 - 1


def boxes_from_edges(left, bottom, right, top):
    """Boxes in tavok's order, (x0, y0, x1, y1), from their edges."""
    return np.stack([left, top, right, bottom], axis=-1).astype(np.int64)


def placed(rng, n, plane, size):
    x = rng.integers(0, plane, n)
    y = rng.integers(0, plane, n)
    return boxes_from_edges(x, y, x + rng.integers(1, size + 1, n), y + rng.integers(1, size + 1, n))


# Sets of one shape each, named for what a sweep can get wrong on them.
SHAPES = {
    "uniform small boxes": lambda rng, n: placed(rng, n, 300, 40),
    "all sharing one x range": lambda rng, n: boxes_from_edges(
        np.full(n, -7), rng.integers(0, 400, n), np.full(n, 7), rng.integers(400, 800, n)),
    "nested": lambda rng, n: (lambda d: boxes_from_edges(d, d, 3 * n - d, 3 * n - d))(rng.integers(0, n + 1, n)),
    "identical": lambda rng, n: np.repeat([[5, 9, 9, 5]], n, axis=0),
    "touching edges on a grid": lambda rng, n: (lambda x, y: boxes_from_edges(x, y, x + 4, y + 4))(
        4 * rng.integers(0, 6, n), 4 * rng.integers(0, 6, n)),
    "corners in any order": lambda rng, n: rng.integers(0, 30, (n, 4)),
    "the 32-bit extremes": lambda rng, n: (lambda e: boxes_from_edges(
        e[:, :2].min(1), e[:, 2:].min(1), e[:, :2].max(1), e[:, 2:].max(1)))(
        rng.choice([MIN, MIN + 1, -1, 0, 1, MAX - 1, MAX], (n, 4))),
    "a few huge among many small": lambda rng, n: np.concatenate(
        [placed(rng, n - n // 10, 10**6, 3 * 10**4), placed(rng, n // 10, 10**6, 10**6)]),
}


def dense(a, b=None):
    """Every pair with a positive area, from the N x M matrix of tavok.area."""
    areas = tavok.area(a[:, None], (a if b is None else b)[None])
    if b is None:
        areas = np.triu(areas, 1)
    i, j = np.nonzero(areas)
    return i, j, areas[i, j]


def assert_same(got, want):
    assert [g.dtype for g in got] == [np.dtype(np.intp), np.dtype(np.intp), np.dtype(np.uint64)]
    for g, w in zip(got, want):
        np.testing.assert_array_equal(g, w)


@pytest.mark.parametrize("shape", SHAPES)
def test_agrees_with_the_dense_areas_on_every_thread_count(shape):
    rng = np.random.default_rng(20261221)
    for _ in range(int(os.environ.get("TAVOK_RUNS", 6))):
        a = SHAPES[shape](rng, int(rng.integers(0, 150)))
        b = SHAPES[shape](rng, int(rng.integers(0, 150)))
        alone, against = dense(a), dense(a, b)
        for threads in (1, 2, 3, 8):
            assert_same(tavok.overlaps(a, threads=threads), alone)
            assert_same(tavok.overlaps(a, b, threads=threads), against)
            assert_same(tavok.overlaps_xyxy(a[:, [0, 3, 2, 1]], b[:, [0, 3, 2, 1]], threads=threads),
                        against)


def test_the_largest_area_is_exact():
    whole = np.array([[MIN, MAX, MAX, MIN]])
    i, j, area = tavok.overlaps(np.repeat(whole, 2, axis=0))
    assert (i.tolist(), j.tolist(), area.tolist()) == ([0], [1], [(2**32 - 1)**2])


LAYOUTS = {
    "int8": lambda a: a.astype(np.int8),
    "uint16": lambda a: a.astype(np.uint16),
    "int64": lambda a: a.astype(np.int64),
    "uint64": lambda a: a.astype(np.uint64),
    "big-endian int32": lambda a: a.astype(">i4"),
    "big-endian uint64": lambda a: a.astype(">u8"),
    "Fortran order": lambda a: np.asfortranarray(a),
    "every other row": lambda a: np.repeat(a, 2, axis=0)[::2],
    "a list of lists": lambda a: a.tolist(),
}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_takes_any_integer_dtype_byte_order_and_layout(layout):
    a = placed(np.random.default_rng(7), 60, 90, 30)  # within int8
    assert_same(tavok.overlaps(LAYOUTS[layout](a), LAYOUTS[layout](a[::-1])), dense(a, a[::-1]))


BOX = np.array([[0, 10, 10, 0]])
REFUSED = [
    ("floats", BOX.astype(float), TypeError, "integers, not floats"),
    ("booleans", BOX.astype(bool), TypeError, "not booleans"),
    ("objects", BOX.astype(object), TypeError, "not objects"),
    ("strings", BOX.astype(str), TypeError, "not strings"),
    ("above int32", np.array([[0, 2**31, 10, 0]]), ValueError, "coordinate 2147483648 is outside int32"),
    ("below int32", np.array([[0, 10, -2**31 - 1, 0]]), ValueError, "coordinate -2147483649 is outside int32"),
    ("far above int32 in uint64", np.array([[0, 2**64 - 1, 1, 0]], np.uint64), ValueError,
     "coordinate 18446744073709551615 is outside int32"),
    ("three coordinates", np.zeros((2, 3), int), ValueError, r"shape \(N, 4\), not \(2, 3\)"),
    ("one box alone, not a row", np.zeros(4, int), ValueError, r"shape \(N, 4\), not \(4,\)"),
    ("three dimensions", np.zeros((1, 2, 4), int), ValueError, r"shape \(N, 4\), not \(1, 2, 4\)"),
]


@pytest.mark.parametrize("which", ["a", "b"])
@pytest.mark.parametrize("case", REFUSED, ids=[c[0] for c in REFUSED])
def test_refuses_what_is_not_boxes_of_int32(case, which):
    _, bad, error, message = case
    args = (bad, BOX) if which == "a" else (BOX, bad)
    for join in (tavok.overlaps, tavok.overlaps_xyxy):
        with pytest.raises(error, match=f"{which}.*{message}|{message}"):
            join(*args)


@pytest.mark.parametrize("threads, error", [(0, ValueError), (1.5, TypeError), (True, TypeError)])
def test_refuses_a_thread_count_that_is_not_one_or_more(threads, error):
    with pytest.raises(error, match="threads="):
        tavok.overlaps(BOX, threads=threads)


def test_the_docstrings_examples():
    result = doctest.testmod(tavok.join, extraglobs={"np": np}, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.attempted > 0 and result.failed == 0


# Run in a child: a join long enough that it could not end by itself before
# SIGINT, which comes once the join's own thread has started, and so once
# the call into the module has been made. The profiler's events show that
# the KeyboardInterrupt came out of that call.
CHILD = r"""
import sys
import numpy as np
import tavok
from tavok import _core

n = 3 * 10**6
y = np.random.default_rng(1).permutation(n).astype(np.int64) * 2
boxes = np.stack([np.zeros(n), y + 1, np.full(n, 10), y], axis=-1).astype(np.int32)
events = []

def watch(frame, event, arg):
    if arg is _core.overlaps:
        events.append(event)

with open("/proc/self/status") as status:
    print(next(line for line in status if line.startswith("Threads:")).split()[1], flush=True)
sys.setprofile(watch)
try:
    tavok.overlaps(boxes, threads=1)
except KeyboardInterrupt:
    sys.setprofile(None)
    print(" ".join(events), "KeyboardInterrupt")
else:
    sys.setprofile(None)
    print(" ".join(events), "no KeyboardInterrupt")
"""


def threads_of(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            return int(next(line for line in status if line.startswith("Threads:")).split()[1])
    except (OSError, StopIteration):
        return 0


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="needs /proc to see the join's thread")
def test_ctrl_c_stops_a_join_with_keyboard_interrupt():
    env = {"PATH": "/usr/bin:/bin"}
    child = subprocess.Popen([sys.executable, "-I", "-c", f"import sys; sys.path[:0] = {sys.path!r}\n" + CHILD],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        before = int(child.stdout.readline())
        # Until the join's thread is there, or the child has ended: the
        # bound is only against a hang.
        deadline = time.monotonic() + 60
        while threads_of(child.pid) <= before and child.poll() is None and time.monotonic() < deadline:
            time.sleep(0.001)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
        child.wait()
    assert out.split() == ["c_call", "c_exception", "KeyboardInterrupt"], err
    assert child.returncode == 0, err


def readme_section():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("\n## Which boxes overlap\n"):]
    return section[:section.index("\n## ", 1)]


def test_the_readme_example_from_python():
    blocks = re.findall(r"```python\n(.*?)```", readme_section(), re.S)
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    for k, block in enumerate(blocks):
        runner.run(doctest.DocTestParser().get_doctest(block, {}, f"README join example {k + 1}", "README.md", 0))
    failed, tried = runner.summarize(verbose=False)
    assert tried > 0 and failed == 0


def test_the_readme_example_from_the_shell(tmp_path):
    """Each $ line run in a directory of its own, tavok-join first on PATH,
    all that they write together what the README shows after them."""
    batch = os.environ.get("TAVOK_BATCH", "")
    if not batch:
        pytest.skip("TAVOK_BATCH names no tavok-batch, beside which tavok-join stands (CTest sets it)")
    (block,) = re.findall(r"```sh\n(.*?)```", readme_section(), re.S)
    lines = block.splitlines()
    commands = [line[2:] for line in lines if line.startswith("$ ")]
    shown = [line for line in lines if not line.startswith("$ ")]
    env = {"PATH": os.path.dirname(os.path.abspath(batch)) + ":/usr/bin:/bin", "LC_ALL": "C"}
    done = subprocess.run(["sh", "-ec", "\n".join(commands)], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=60, check=False)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.splitlines() == shown
