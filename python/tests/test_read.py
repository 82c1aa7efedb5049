"""tavok.read against tavok-batch: the rows it reads answer, line for line,
what tavok-batch answers, and with strict=True it reports the lines that
tavok-batch --strict reports, in the same words; on any number of threads,
from any kind of source."""

import io
import os
import re
import signal
import subprocess
import sys

import numpy as np
import pytest

import tavok
from conftest import run_batch

MIN, MAX = -2**31, 2**31 - 1


def clean_lines(rng, n):
    """n lines of eight numbers: random over the whole range, near its ends,
    and small, which meet often; separated in the ways the rules allow."""
    kind = rng.integers(0, 3, n)[:, None]
    pairs = np.select([kind == 0, kind == 1],
                      [rng.integers(-60, 60, (n, 8)),
                       np.where(rng.integers(0, 2, (n, 8)) == 1, MAX - rng.integers(0, 99, (n, 8)),
                                MIN + rng.integers(0, 99, (n, 8)))],
                      rng.integers(MIN, MAX, (n, 8), endpoint=True))
    separators = [" ", "  ", "\t", " \r"]
    lines = []
    for k, p in enumerate(pairs.tolist()):
        sep = separators[k % len(separators)] if k % 7 == 0 else " "
        lines.append(sep.join(map(str, p)))
    return pairs, lines


DAMAGED = [b"0 10 10 0 5 15 15 5", b"x", b"", b"  \t", b"1 2 3", b"1,5", b"+-3", b"2147483648",
           b"-2147483649 0 0 0 0 0 0 0", b"0 10 10 0 5 15 15 5 trailing", b"0 10 10 0 5 15 15-5",
           b"5-3 1 1 1 1 1 1", b"1 2 3 4 5 6 7 8 9", b"\xef\xbb\xbf1 2 3 4 5 6 7 8", b"1 2 3 +",
           b"00000000000000000000000000000000000000001 2 3 4 5 6 7 8", b"1 2 3 4 5 6 7 8\r",
           b"1\x002 3 4 5 6 7 8", b"-", b"1 2 3 4 5 6 7 +8", b"1\v2\f3\r4 5 6 7 8 \x1a",
           b"99999999999999999999 1", b"0 0 0 0 0 0 0 0" + b" " * 200, b"1 2 3 4\r5 6 7 8"]


def damaged_lines(rng, n):
    """Lines that are not eight clean numbers, and bytes at random."""
    out = []
    for _ in range(n):
        if rng.random() < 0.6:
            out.append(DAMAGED[rng.integers(len(DAMAGED))])
        else:
            alphabet = b"0123456789-+ \t\r\x00\x1a\xff"
            out.append(bytes(alphabet[i] for i in rng.integers(0, len(alphabet), rng.integers(0, 60))))
    return out


@pytest.fixture(scope="module")
def a_million(tmp_path_factory):
    """10**6 random pairs, as numbers and as a file of text."""
    rng = np.random.default_rng(1221)
    pairs, lines = clean_lines(rng, 1_000_000)
    path = tmp_path_factory.mktemp("million") / "pairs.txt"
    path.write_bytes(("\n".join(lines) + "\n").encode())
    return pairs, path


def test_a_million_random_pairs_agree_with_tavok_batch(a_million):
    pairs, path = a_million
    status, want, _ = run_batch(["--jobs=1", path.name], cwd=path.parent)
    assert status == 0 and len(want) == 1_000_000
    read = tavok.read(path)
    assert read.dtype == np.int32 and read.shape == (1_000_000, 8)
    assert np.array_equal(read, pairs), "read() gave other numbers than the text's"
    for name, got in [("areas of read", tavok.areas(read, threads=1)),
                      ("areas of the numbers, int64", tavok.areas(pairs, threads=4)),
                      ("area", tavok.area(pairs[:, :4], pairs[:, 4:])),
                      ("area8", tavok.area8(*pairs.T))]:
        wrong = np.flatnonzero(got != want)
        assert wrong.size == 0, f"{name}: {wrong.size} lines differ, the first line {wrong[:1] + 1}"


@pytest.fixture(scope="module")
def damaged(tmp_path_factory):
    """A file of clean and damaged lines, and what tavok-batch --strict says
    of it: its areas and its reports, (line, text)."""
    rng = np.random.default_rng(30)
    _, clean = clean_lines(rng, 100_000)
    lines = [c.encode() for c in clean] + damaged_lines(rng, 100_000)
    order = rng.permutation(len(lines))
    body = b"\n".join(lines[i] for i in order) + b"\n"
    path = tmp_path_factory.mktemp("damaged") / "damaged.txt"
    path.write_bytes(body)
    status, areas, stderr = run_batch(["--strict", "--jobs=1", path.name], cwd=path.parent)
    assert status == 3
    reports = []
    for line in stderr.splitlines():
        m = re.fullmatch(r"tavok-batch: damaged\.txt:(\d+): (.*)", line)
        assert m, f"tavok-batch said {line!r}"
        reports.append((int(m.group(1)), m.group(2)))
    return body, areas, reports


@pytest.mark.parametrize("threads", [1, 2, 5, 16])
def test_damaged_lines_read_and_reported_as_tavok_batch_does(damaged, threads):
    body, want, want_reports = damaged
    plain = tavok.read(body, threads=threads)
    pairs, reports = tavok.read(body, threads=threads, strict=True)
    assert np.array_equal(pairs, plain), "strict=True read other numbers"
    assert len(pairs) == len(want)
    wrong = np.flatnonzero(tavok.areas(pairs) != want)
    assert wrong.size == 0, f"{wrong.size} lines differ, the first line {wrong[:1] + 1}"
    assert len(reports) == len(want_reports)
    differ = [(g, w) for g, w in zip(reports, want_reports) if g != w]
    assert not differ, f"(read's, tavok-batch's) reports: {differ[:5]}"


def test_threads_read_what_one_thread_reads(a_million, damaged):
    _, path = a_million
    body = path.read_bytes() + damaged[0]
    one = tavok.read(body, threads=1, strict=True)
    for threads in [2, 3, 8, 64, 1024]:
        pairs, reports = tavok.read(body, threads=threads, strict=True)
        assert np.array_equal(pairs, one[0]) and reports == one[1], f"{threads} threads"


# The lines of tavok-batch's own section of the README, and what it says.
README = [
    ("the example's pairs", b"0 10 10 0 5 15 15 5\n0 10 10 0 2 8 4 3\n-5 5 5 -5 -3 3 10 -10\n"
     b"0 10 10 0 20 10 30 0\n0 2147483647 2147483647 0 0 2147483647 2147483647 0\n",
     [25, 10, 64, 0, 4611686014132420609], []),
    ("three lines --strict reports", b"0 10 10 0 5 15 15\n1,5\n0 10 10 0 5 15 15-5\n", [50, 0, 50],
     [(1, "only 7 of 8 numbers"), (2, "number 2 of 8: byte 0x2c where a number should begin"),
      (3, "number 8 of 8 follows number 7 with no separator")]),
    ("no final LF", b"0 10 10 0 5 15 15 5\n0 10 10 0 5 15 15 5", [25, 25], []),
    ("a final LF starts no line", b"\n", [0], [(1, "only 0 of 8 numbers")]),
    ("an empty text has no lines", b"", [], []),
    ("CR LF line ends", b"0 10 10 0 5 15 15 5\r\n\r\n", [25, 0], [(2, "only 0 of 8 numbers")]),
    ("a lone CR ends no line", b"0 10 10 0 5 15 15 5\r0 1\n", [25], [(1, "text after the 8th number")]),
    ("a sign alone", b"1 2 +\n1 -", [0, 0], [(1, "number 3 of 8: a sign with no digits after it"),
                                             (2, "number 2 of 8: a sign with no digits after it")]),
    ("a sign before a letter", b"1 -x\n", [0], [(1, "number 2 of 8: byte 0x78 after the sign, not a digit")]),
    ("out of range", b"0 10 10 0 5 15 15 2147483648\n", [50], [(1, "number 8 of 8 is out of range")]),
]


@pytest.mark.parametrize("text,areas,reports", [r[1:] for r in README], ids=[r[0] for r in README])
def test_the_rules_as_the_readme_gives_them(text, areas, reports):
    pairs, said = tavok.read(text, strict=True)
    assert pairs.shape == (len(areas), 8) and pairs.dtype == np.int32
    assert tavok.areas(pairs).tolist() == areas
    assert said == reports


def test_every_kind_of_source(tmp_path):
    text = b"0 10 10 0 5 15 15 5\n1 2\n"
    path = tmp_path / "pairs with space.txt"
    path.write_bytes(text)
    want = tavok.read(text)
    sources = {
        "str path": str(path), "pathlib path": path, "bytes PathLike": BytesPath(os.fsencode(path)),
        "bytearray": bytearray(text), "memoryview": memoryview(text), "a numpy buffer": np.frombuffer(text, np.uint8),
        "a binary file": io.BytesIO(text), "an open file": open(path, "rb"),
    }
    try:
        for name, source in sources.items():
            assert np.array_equal(tavok.read(source), want), name
    finally:
        sources["an open file"].close()
    assert want.tolist() == [[0, 10, 10, 0, 5, 15, 15, 5], [1, 2, 0, 0, 0, 0, 0, 0]]
    (tmp_path / "empty").write_bytes(b"")
    assert tavok.read(tmp_path / "empty").shape == (0, 8)


class BytesPath:
    """An os.PathLike whose path is bytes."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


# (source given the directory of a file pairs.txt, the error, its words)
REFUSED = [
    ("missing", lambda d: d / "nothing-here", FileNotFoundError, "nothing-here"),
    ("a directory", lambda d: d, IsADirectoryError, ""),
    ("a text-mode file", lambda d: io.StringIO("1 2 3 4 5 6 7 8\n"), TypeError, "binary mode"),
    ("a str path with a NUL", lambda d: str(d / "pairs.txt") + "\0junk", ValueError, "null byte"),
    ("a pathlib path with a NUL", lambda d: d / "pairs.txt\0junk", ValueError, "null byte"),
    ("a bytes PathLike with a NUL", lambda d: BytesPath(os.fsencode(d / "pairs.txt") + b"\0junk"),
     ValueError, "null byte"),
    ("a PathLike of neither", lambda d: BytesPath(3), TypeError, ""),
]


@pytest.mark.parametrize("source,error,words", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_read_refuses(tmp_path, source, error, words):
    (tmp_path / "pairs.txt").write_bytes(b"0 10 10 0 5 15 15 5\n")
    with pytest.raises(error, match=words or None):
        tavok.read(source(tmp_path))


def test_long_lines_and_lines_across_every_offset():
    # Lines longer than the fast reader takes, and lines whose ends fall on
    # every offset of its 64-byte blocks.
    lines = [b" " * k + b"1 2 3 4 5 6 7 8" + b" " * (200 - k) for k in range(0, 200, 3)]
    lines += [b"7" * k + b" 1" for k in range(1, 40)]
    spaced = len(lines) - 39
    pairs, reports = tavok.read(b"\n".join(lines), strict=True)
    assert len(pairs) == len(lines)
    assert (pairs[:spaced] == np.arange(1, 9)).all()
    assert [r[0] for r in reports] == list(range(spaced + 1, len(lines) + 1))
    assert pairs[spaced + 8].tolist() == [777777777, 1, 0, 0, 0, 0, 0, 0]
    assert pairs[spaced + 9].tolist() == [0] * 8  # 7777777777 is out of range


def test_lines_read_where_they_lie_as_when_read_alone(damaged):
    # Most lines are read where they lie in the text, those near its ends
    # from copies: each must read as it does alone.
    body = damaged[0]
    lines = body.split(b"\n")[:-1]
    alone = np.array([tavok.read(line)[0] if line else np.zeros(8, np.int32) for line in lines])
    for threads in [1, 4]:
        assert np.array_equal(tavok.read(body, threads=threads), alone), f"{threads} threads"
    # Nothing past the end of a buffer is read, whatever lies there.
    text = b"1 2 3 4 5 6 7 8\n" * 40 + b"1 2 3 4 5 6 7 8999"
    for cut in range(len(text) - 3, len(text) - 200, -7):
        got = tavok.read(memoryview(text)[:cut])
        lines = text[:cut].split(b"\n")
        lines = lines[:-1] if lines[-1] == b"" else lines  # a final LF starts no line
        want = np.array([tavok.read(line)[0] if line else np.zeros(8, np.int32) for line in lines])
        assert np.array_equal(got, want), f"cut at {cut}"


# A child Python for each of the faults a hostile user can cause: a crash
# there (SIGBUS) fails the test instead of the run, and its memory is its
# own to measure. Each prints what it found; the wait is bounded against a
# hang.
HOSTILE = {
    # The file cut to a third by a signal's handler while it is read: the
    # rows of the bytes seen, or an OSError naming the file, never a crash.
    "a file truncated while read": r"""
import os, signal, sys, threading
import numpy as np, tavok
path = sys.argv[1]
line = b"0 10 10 0 5 15 15 5\n"
with open(path, "wb") as f:
    f.write(line * 10_000_000)
cut = []
def truncate(signum, frame):
    if not cut:
        cut.append(os.truncate(path, 6_666_667))
signal.signal(signal.SIGUSR1, truncate)
main = threading.main_thread()
def interrupt():
    while not cut:
        frame = sys._current_frames().get(main.ident)
        if frame is not None and frame.f_code.co_filename.startswith(os.path.dirname(tavok.__file__)):
            signal.pthread_kill(main.ident, signal.SIGUSR1)
        threading.Event().wait(0.001)
threading.Thread(target=interrupt, daemon=True).start()
for threads in [1, 4]:
    try:
        got = tavok.read(path, threads=threads)
        whole = got[:-1]
        assert len(got) <= 10_000_000 and (whole == np.array([0, 10, 10, 0, 5, 15, 15, 5])).all()
        print("rows", flush=True)
    except OSError as e:
        assert e.filename == path, e
        print("OSError", flush=True)
""",
    # 300 MB of one line: what the read holds beyond it is bounded.
    "a long line's memory": r"""
import resource, sys
import numpy as np, tavok
path = sys.argv[1]
with open(path, "wb") as f:
    f.write(b"1 2 3 4 5 6 7 8")
    for _ in range(300):
        f.write(b" " * 1_000_000)
    f.write(b"9\n" + b" " * 100_000_000 + b"5 6\n")
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
rows, said = tavok.read(path, strict=True, threads=4)
grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
assert rows.tolist() == [[1, 2, 3, 4, 5, 6, 7, 8], [5, 6, 0, 0, 0, 0, 0, 0]], rows
assert said == [(1, "text after the 8th number"), (2, "only 2 of 8 numbers")], said
print("grew", "little" if grown < 64 * 1024 else f"{grown} KiB", flush=True)
""",
    # A FIFO read by tavok.read while a signal whose handler returns comes
    # again and again: in its open and in its read, and every row kept.
    "a FIFO with signals that do not stop it": r"""
import os, signal, sys, threading
import tavok
path = sys.argv[1]
os.mkfifo(path)
handled = []
signal.signal(signal.SIGUSR1, lambda signum, frame: handled.append(signum))
main = threading.main_thread()
in_read = threading.Event()
def in_native_code():
    frame = sys._current_frames().get(main.ident)
    return frame is not None and frame.f_code.co_filename.startswith(os.path.dirname(tavok.__file__))
def signals(count):
    # Until the handler has run `count` times: the read waits meanwhile.
    while len(handled) < count:
        if in_native_code():
            signal.pthread_kill(main.ident, signal.SIGUSR1)
        threading.Event().wait(0.01)
def writer():
    signals(3)
    with open(path, "wb") as f:
        f.write(b"1 2 3 4 5 6 7 8\n")
        f.flush()
        signals(6)
        f.write(b"8 7 6 5 4 3 2 1\n")
threading.Thread(target=writer, daemon=True).start()
rows = tavok.read(path, threads=4)
assert rows.tolist() == [[1, 2, 3, 4, 5, 6, 7, 8], [8, 7, 6, 5, 4, 3, 2, 1]], rows
print("read", len(handled) >= 6, flush=True)
""",
}
HOSTILE_SAY = {"a file truncated while read": {"rows\nrows\n", "OSError\nOSError\n", "rows\nOSError\n",
                                                "OSError\nrows\n"},
               "a long line's memory": {"grew little\n"},
               "a FIFO with signals that do not stop it": {"read True\n"}}


@pytest.mark.skipif(not hasattr(signal, "pthread_kill") or not hasattr(os, "mkfifo"),
                    reason="no signal.pthread_kill or os.mkfifo here")
@pytest.mark.parametrize("name", HOSTILE.keys())
def test_hostile_files_neither_crash_nor_blow_up_nor_lose_rows(tmp_path, name):
    where = os.path.dirname(os.path.dirname(os.path.abspath(tavok.__file__)))
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "PYTHONPATH": where}
    try:
        done = subprocess.run([sys.executable, "-c", HOSTILE[name], str(tmp_path / "text")], env=env,
                              capture_output=True, timeout=300, check=False)
    except subprocess.TimeoutExpired:
        pytest.fail("the read did not end")
    said = done.stdout.decode() + done.stderr.decode()
    assert done.returncode == 0 and done.stdout.decode() in HOSTILE_SAY[name], said
