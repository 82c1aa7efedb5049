#!/usr/bin/python3
"""The tavok Python module beside what a Python user has, in one run: speed
and exactness of the areas of random pairs of 32-bit boxes, and of reading
pairs from text.

  PYTHONPATH=build/python bench/python_bench.py [--pairs N] [--lines N]
      [--repeat R] [--tavok-batch build/tavok-batch] [--threads T]

Every peer that is not installed (torch, numba, shapely, pandas) is left
out with a note. Each figure is the best of R runs; "wrong" counts answers
that differ from exact Python integers, over the whole 32-bit range and over
corners within 2**20 of -2**31 and 2**31 - 1. The read floor is a C++ loop,
built here with c++ -O2, that reads the same bytes of the pairs once and
adds them up, on one thread and on all of them: no area computation can run
faster than its input can be read. At the end, the targets and whether this
run met them.
"""

import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time
import tracemalloc

import numpy as np

import tavok

MIN, MAX = -2**31, 2**31 - 1

FLOOR_SOURCE = r"""
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>
static uint64_t sum(const uint64_t* p, size_t n)
{
    uint64_t a = 0, b = 0, c = 0, d = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) { a += p[i]; b += p[i + 1]; c += p[i + 2]; d += p[i + 3]; }
    for (; i < n; ++i) a += p[i];
    return a + b + c + d;
}
extern "C" uint64_t read_floor(const uint64_t* p, size_t n, int threads)
{
    if (threads <= 1) return sum(p, n);
    std::vector<uint64_t> part(threads);
    std::vector<std::thread> t;
    const size_t step = n / threads;
    for (int k = 0; k < threads; ++k)
        t.emplace_back([&, k] { part[k] = sum(p + k * step, k + 1 == threads ? n - k * step : step); });
    uint64_t s = 0;
    for (int k = 0; k < threads; ++k) { t[k].join(); s += part[k]; }
    return s;
}
"""


def best(repeat, run):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def peak_traced(run):
    """The most memory numpy held for arrays at once while run() ran, beyond
    what it held before (numpy tells tracemalloc of its arrays' data)."""
    tracemalloc.start()
    tracemalloc.reset_peak()
    base = tracemalloc.get_traced_memory()[0]
    result = run()
    peak = tracemalloc.get_traced_memory()[1] - base
    tracemalloc.stop()
    del result
    return peak


def random_pairs(rng, n, near_ends):
    if near_ends:
        low = MIN + rng.integers(0, 2**20, (n, 8))
        high = MAX - rng.integers(0, 2**20, (n, 8))
        return np.where(rng.integers(0, 2, (n, 8)) == 1, high, low).astype(np.int32)
    return rng.integers(MIN, MAX, (n, 8), endpoint=True, dtype=np.int64).astype(np.int32)


def exact(pairs):
    """The areas by Python integers, in numpy object arrays."""
    q = pairs.astype(object)
    dx = np.minimum(q[:, 2], q[:, 6]) - np.maximum(q[:, 0], q[:, 4])
    dy = np.minimum(q[:, 1], q[:, 5]) - np.maximum(q[:, 3], q[:, 7])
    return np.where((dx > 0) & (dy > 0), dx * dy, 0)


def wrong(result, want):
    """How many of result differ from the exact areas, compared as Python
    numbers: no rounding, no wrapping in the comparison itself."""
    return int(np.count_nonzero(np.asarray(result).astype(object) != want))


# ---- what a Python user writes


def numpy_expert(p):
    q = p.astype(np.int64)
    dx = np.minimum(q[:, 2], q[:, 6]) - np.maximum(q[:, 0], q[:, 4])
    dy = np.minimum(q[:, 1], q[:, 5]) - np.maximum(q[:, 3], q[:, 7])
    return np.clip(dx, 0, None).view(np.uint64) * np.clip(dy, 0, None).view(np.uint64)


def numpy_int64(p):
    q = p.astype(np.int64)
    dx = np.minimum(q[:, 2], q[:, 6]) - np.maximum(q[:, 0], q[:, 4])
    dy = np.minimum(q[:, 1], q[:, 5]) - np.maximum(q[:, 3], q[:, 7])
    return np.clip(dx, 0, None) * np.clip(dy, 0, None)


def numpy_int32(p):
    with np.errstate(over="ignore"):
        dx = np.minimum(p[:, 2], p[:, 6]) - np.maximum(p[:, 0], p[:, 4])
        dy = np.minimum(p[:, 1], p[:, 5]) - np.maximum(p[:, 3], p[:, 7])
        return np.clip(dx, 0, None) * np.clip(dy, 0, None)


def numpy_float64(p):
    q = p.astype(np.float64)
    dx = np.minimum(q[:, 2], q[:, 6]) - np.maximum(q[:, 0], q[:, 4])
    dy = np.minimum(q[:, 1], q[:, 5]) - np.maximum(q[:, 3], q[:, 7])
    return np.clip(dx, 0, None) * np.clip(dy, 0, None)


def torch_peer():
    import torch

    torch.set_num_threads(1)

    def run(p):
        # torchvision's box_iou expression, element-wise, on xyxy float32 boxes.
        t = torch.from_numpy(p).to(torch.float32)
        a = torch.stack([t[:, 0], t[:, 3], t[:, 2], t[:, 1]], dim=1)
        b = torch.stack([t[:, 4], t[:, 7], t[:, 6], t[:, 5]], dim=1)
        lt = torch.max(a[:, :2], b[:, :2])
        rb = torch.min(a[:, 2:], b[:, 2:])
        wh = (rb - lt).clamp(min=0)
        return (wh[:, 0] * wh[:, 1]).numpy()

    return run


def numba_peer(parallel):
    import numba

    @numba.njit(parallel=parallel, cache=False)
    def loop(p, out):
        for i in numba.prange(p.shape[0]):
            dx = min(np.int64(p[i, 2]), np.int64(p[i, 6])) - max(np.int64(p[i, 0]), np.int64(p[i, 4]))
            dy = min(np.int64(p[i, 1]), np.int64(p[i, 5])) - max(np.int64(p[i, 3]), np.int64(p[i, 7]))
            out[i] = np.uint64(dx) * np.uint64(dy) if dx > 0 and dy > 0 else np.uint64(0)

    def run(p, out=None):
        out = np.empty(len(p), np.uint64) if out is None else out
        loop(p, out)
        return out

    return run


def shapely_peer():
    from shapely.geometry import box

    def run(p):
        out = np.empty(len(p))
        for i, (x0, y0, x1, y1, x2, y2, x3, y3) in enumerate(p.tolist()):
            out[i] = box(x0, y1, x1, y0).intersection(box(x2, y3, x3, y2)).area
        return out

    return run


def build_floor(where):
    source = os.path.join(where, "floor.cpp")
    library = os.path.join(where, "floor.so")
    with open(source, "w") as f:
        f.write(FLOOR_SOURCE)
    compiler = shutil.which("c++") or shutil.which("g++")
    if compiler is None:
        return None
    subprocess.run([compiler, "-std=c++17", "-O2", "-shared", "-fPIC", "-pthread", source, "-o", library],
                   check=True)
    lib = ctypes.CDLL(library)
    lib.read_floor.restype = ctypes.c_uint64
    lib.read_floor.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
    return lib


def row(name, wrong_full, wrong_ends, rate, note=""):
    def fmt(w):
        return "" if w is None else f"{w:,}"
    print(f"| {name} | {fmt(wrong_full)} | {fmt(wrong_ends)} | {rate} | {note} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pairs", type=int, default=10_000_000)
    parser.add_argument("--lines", type=int, default=1_000_000, help="lines of text for the reading part")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--threads", type=int, default=None, help="all cores: default, the processors this process may run on")
    parser.add_argument("--tavok-batch", default=None)
    parser.add_argument("--shapely-sample", type=int, default=100_000)
    args = parser.parse_args()
    threads = args.threads or len(os.sched_getaffinity(0))
    n, repeat = args.pairs, args.repeat
    rng = np.random.default_rng(2026)
    full = random_pairs(rng, n, False)
    ends = random_pairs(rng, n, True)
    print(f"tavok {tavok.__version__} (kernels: {tavok._core.chosen_level}), numpy {np.__version__}, "
          f"Python {sys.version.split()[0]}; {n:,} pairs, best of {repeat}, {threads} threads for all cores")
    print("exact answers...", file=sys.stderr)
    want_full, want_ends = exact(full), exact(ends)
    rates = {}
    out = np.empty(n, np.uint64)

    def mps(seconds, count=n):
        return count / seconds / 1e6

    print()
    print("| what | wrong, full 32-bit range | wrong, corners within 2^20 of ±2^31 | million pairs/s | note |")
    print("|---|---|---|---|---|")

    with tempfile.TemporaryDirectory() as tmp:
        lib = build_floor(tmp)
        if lib is not None:
            data = full.ctypes.data
            words = full.nbytes // 8
            for label, t in [("one thread", 1), ("all cores", threads)]:
                s = best(repeat, lambda: lib.read_floor(data, words, t))
                rates[f"floor {label}"] = mps(s)
                row(f"C++ read of the same bytes, {label} (the floor)", None, None,
                    f"{mps(s):.0f}", f"{full.nbytes / s / 2**30:.1f} GiB/s")

        tavok_runs = [
            ("tavok.areas, one thread, into out=", "areas one thread", lambda p: tavok.areas(p, out=out, threads=1)),
            ("tavok.area (gufunc), one thread, into out=", "area one thread", lambda p: tavok.area(p[:, :4], p[:, 4:], out=out)),
            ("tavok.area8 on columns, one thread, into out=", "area8 one thread", lambda p: tavok.area8(*p.T, out=out)),
            ("tavok.areas, all cores, into out=", "areas all cores", lambda p: tavok.areas(p, out=out, threads=threads)),
            ("tavok.areas, one thread, a new array", "areas new", lambda p: tavok.areas(p, threads=1)),
        ]
        for name, key, run in tavok_runs:
            w1, w2 = wrong(run(full).copy(), want_full), wrong(run(ends).copy(), want_ends)
            s = best(repeat, lambda: run(full))
            rates[key] = mps(s)
            peak = peak_traced(lambda: run(full))
            row(name, w1, w2, f"{mps(s):.0f}", f"numpy temporaries {peak / 2**20:.0f} MiB")
            if key == "areas one thread":
                rates["areas peak"] = peak

        peers = [("numpy, int64 differences, product viewed as uint64 (expert)", "expert", numpy_expert),
                 ("numpy all in int64 (careful)", "int64", numpy_int64),
                 ("numpy in int32 as given", "int32", numpy_int32),
                 ("numpy float64", "float64", numpy_float64)]
        for maker, label in [(torch_peer, "torch float32, torchvision's expression"),
                             (lambda: numba_peer(False), "numba @njit uint64 loop, one thread"),
                             (lambda: numba_peer(True), "numba @njit(parallel) uint64 loop, all cores")]:
            try:
                peers.append((label, label, maker()))
            except ImportError as e:
                row(label, None, None, "", f"skipped: {e.name} is not installed")
        for name, key, run in peers:
            w1, w2 = wrong(run(full), want_full), wrong(run(ends), want_ends)
            s = best(repeat, lambda: run(full))
            rates[key] = mps(s)
            peak = peak_traced(lambda: run(full))
            row(name, w1, w2, f"{mps(s):.1f}", f"numpy temporaries {peak / 2**20:.0f} MiB")

        try:
            shapely_run = shapely_peer()
            k = args.shapely_sample
            w1 = wrong(shapely_run(full[:k]), want_full[:k])
            w2 = wrong(shapely_run(ends[:k]), want_ends[:k])
            s = best(1, lambda: shapely_run(full[:k]))
            row(f"shapely box().intersection().area, {k:,} pairs", w1, w2, f"{mps(s, k):.3f}",
                f"{100 * w1 / k:.1f} % / {100 * w2 / k:.1f} % wrong")
        except ImportError:
            row("shapely", None, None, "", "skipped: shapely is not installed")

        # Reading text.
        lines = args.lines
        text_pairs = full[:lines]
        path = os.path.join(tmp, "pairs.txt")
        with open(path, "wb") as f:
            f.write(("\n".join(" ".join(map(str, r)) for r in text_pairs.tolist()) + "\n").encode())
        size = os.path.getsize(path)
        print()
        print(f"Reading {lines:,} lines, {size / 1e6:.0f} MB, and their areas:")
        print()
        print("| what | MB/s | exact |")
        print("|---|---|---|")
        want_text = want_full[:lines]
        reads = [("tavok.read + tavok.areas, one thread", "read one thread",
                  lambda: tavok.areas(tavok.read(path, threads=1), threads=1)),
                 ("tavok.read + tavok.areas, all cores", "read all cores",
                  lambda: tavok.areas(tavok.read(path, threads=threads), threads=threads))]
        try:
            import pandas as pd

            reads.append(("pandas.read_csv + tavok.areas", "pandas",
                          lambda: tavok.areas(pd.read_csv(path, sep=" ", header=None, dtype=np.int64).to_numpy())))
        except ImportError:
            print("| pandas | | skipped: pandas is not installed |")
        reads.append(("np.loadtxt + tavok.areas", "loadtxt", lambda: tavok.areas(np.loadtxt(path, dtype=np.int64))))
        for name, key, run in reads:
            ok = wrong(run(), want_text) == 0
            s = best(min(repeat, 3) if key in ("pandas", "loadtxt") else repeat, run)
            rates[key] = size / s / 1e6
            print(f"| {name} | {size / s / 1e6:.0f} | {'yes' if ok else 'no'} |")
        batch = args.tavok_batch
        if batch and os.path.exists(batch):
            for label, jobs in [("one thread", 1), ("all cores", threads)]:
                def run_batch():
                    with open(os.devnull, "wb") as sink:
                        subprocess.run([batch, f"--jobs={jobs}", path], stdout=sink, check=True)
                s = best(repeat, run_batch)
                rates[f"batch {label}"] = size / s / 1e6
                print(f"| tavok-batch --jobs={jobs}, to /dev/null | {size / s / 1e6:.0f} | |")
        else:
            print("| tavok-batch | | skipped: give --tavok-batch PATH |")

    print()
    print("Targets:")
    checks = []

    def target(text, value, least):
        if value is None:
            print(f"- {text}: not measured")
            return
        met = value >= least
        checks.append(met)
        print(f"- {text}: {value:.2f} (at least {least}) {'met' if met else 'NOT MET'}")

    def ratio(a, b):
        return rates[a] / rates[b] if a in rates and b in rates else None

    target("areas, one thread, against the numpy expert expression", ratio("areas one thread", "expert"), 10)
    target("area, one thread, against the numpy expert expression", ratio("area one thread", "expert"), 10)
    target("areas, one thread, against the one-thread floor", ratio("areas one thread", "floor one thread"), 0.6)
    target("area, one thread, against the one-thread floor", ratio("area one thread", "floor one thread"), 0.6)
    target("areas, all cores, against the all-core floor", ratio("areas all cores", "floor all cores"), 0.8)
    target("tavok.read against pandas.read_csv", ratio("read one thread", "pandas"), 10)
    target("tavok.read against tavok-batch, one thread", ratio("read one thread", "batch one thread"), 0.9)
    target("tavok.read against tavok-batch, all cores", ratio("read all cores", "batch all cores"), 0.9)
    if "areas peak" in rates:
        met = rates["areas peak"] <= 16 * 2**20
        checks.append(met)
        print(f"- areas into out=: numpy temporaries {rates['areas peak'] / 2**20:.1f} MiB "
              f"(at most 16 MiB beyond the result) {'met' if met else 'NOT MET'}")
    print(f"{sum(checks)} of {len(checks)} targets met")


if __name__ == "__main__":
    main()
