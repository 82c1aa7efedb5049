#!/usr/bin/python3
"""tavok.overlaps beside what a Python user has for the same question, in
one run: which boxes of A overlap which of B, and by how much.

  PYTHONPATH=build/python bench/join_bench.py [--boxes N] [--peer-boxes N]
      [--dense-boxes N] [--repeat R] [--threads T]

For each shape of boxes (uniform small boxes over a large plane, clustered,
a few huge among many small, and boxes anywhere in the full 32-bit range),
A and B of --boxes each are joined by tavok.overlaps on one thread and on
all of them (best of R); sets of --peer-boxes each, of the same shape and
density, by tavok and by each peer that is installed: shapely 2's STRtree
query(predicate="intersects") and the intersections' areas, and rtree's
index queried box by box with the areas in int64; and sets of --dense-boxes
by the dense N x M tavok.area too. A peer's "wrong" counts the pairs whose
area differs from the exact one, "touch" the pairs it reports that share no
area, "missed" those it does not report. A peer that is not installed is
left out with a note. The memory figure is the peak resident memory of one
join of the uniform set in a process of its own, less what it held before
the call and the answer's 24 bytes a pair. At the end, the targets and
whether this run met them.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

import tavok

MIN, MAX = -2**31, 2**31 - 1
PAIRS_PER_BOX = 10


def boxes(left, bottom, width, height, grid=1):
    """Boxes in tavok's order from their edges, clipped to int32; on a grid,
    as tiles and layout cells lie, where edges often meet."""
    left, bottom = left // grid * grid, bottom // grid * grid
    width, height = np.maximum(width // grid, 1) * grid, np.maximum(height // grid, 1) * grid
    right = np.minimum(left + width, MAX)
    top = np.minimum(bottom + height, MAX)
    return np.stack([left, top, right, bottom], axis=-1).astype(np.int32)


def uniform(rng, n, scale):
    # Boxes of up to 2w on a side over a plane of `plane`: about
    # PAIRS_PER_BOX pairs a box, whatever n, at the same density.
    plane = int(2**30 * scale)
    w = int(plane * np.sqrt(PAIRS_PER_BOX / n) / 2)
    return boxes(rng.integers(0, plane, n), rng.integers(0, plane, n),
                 rng.integers(1, 2 * w, n), rng.integers(1, 2 * w, n), grid=w // 8)


def clustered(rng, n, scale):
    plane = int(2**30 * scale)
    centers = rng.integers(0, plane, (max(1, n // 1000), 2))
    which = rng.integers(0, len(centers), n)
    spread = plane / np.sqrt(len(centers)) / 8
    xy = centers[which] + rng.normal(0, spread, (n, 2))
    w = int(spread * np.sqrt(PAIRS_PER_BOX * np.pi / 1000))
    return boxes(xy[:, 0].astype(np.int64), xy[:, 1].astype(np.int64),
                 rng.integers(1, 2 * w, n), rng.integers(1, 2 * w, n), grid=w // 8)


def few_huge(rng, n, scale):
    small = uniform(rng, n - n // 1000, scale)
    plane = int(2**30 * scale)
    k = n // 1000
    huge = boxes(rng.integers(0, plane, k), rng.integers(0, plane, k),
                 np.full(k, plane // 100), np.full(k, plane // 100))
    return np.concatenate([small, huge])


def full_range(rng, n, scale):
    # The whole of int32, and in each set 4 boxes that cover all of it,
    # whose areas pass 2**53, where float64 is no longer exact.
    w = int(2**32 * np.sqrt(PAIRS_PER_BOX / n) / 2 * np.sqrt(scale))
    b = boxes(rng.integers(MIN, MAX - 2 * w, n).astype(np.int64), rng.integers(MIN, MAX - 2 * w, n).astype(np.int64),
              rng.integers(1, 2 * w, n), rng.integers(1, 2 * w, n))
    b[:4] = [MIN, MAX, MAX, MIN]
    return b


SHAPES = {"uniform small boxes": uniform, "clustered": clustered,
          "a few huge among many small": few_huge, "full 32-bit range": full_range}


def best(f, repeat):
    times, result = [], None
    for _ in range(repeat):
        t = time.perf_counter()
        result = f()
        times.append(time.perf_counter() - t)
    return min(times), result


def exact_key(i, j):
    return i.astype(np.int64) << 32 | j.astype(np.int64)


def judge(i, j, area, want):
    """wrong, touch, missed of a peer's pairs against tavok's."""
    wi, wj, wa = want
    key, wkey = exact_key(i, j), exact_key(wi, wj)
    order = np.argsort(wkey)
    wkey, wa = wkey[order], wa[order]
    at = np.searchsorted(wkey, key)
    found = (at < len(wkey)) & (wkey[np.minimum(at, len(wkey) - 1)] == key)
    touch = int((~found).sum())
    got = [int(a) for a in area[found]]
    exact = [int(a) for a in wa[at[found]]]
    wrong = sum(g != e for g, e in zip(got, exact)) + touch
    missed = len(wkey) - int(np.unique(key[found]).size)
    return wrong, touch, missed


def shapely_join(a, b):
    import shapely
    ga = shapely.box(a[:, 0], a[:, 3], a[:, 2], a[:, 1])
    gb = shapely.box(b[:, 0], b[:, 3], b[:, 2], b[:, 1])
    tree = shapely.STRtree(gb)
    i, j = tree.query(ga, predicate="intersects")
    return i, j, shapely.area(shapely.intersection(ga[i], gb[j]))


def rtree_join(a, b):
    import rtree
    index = rtree.index.Index(((k, (int(x0), int(y1), int(x1), int(y0)), None)
                               for k, (x0, y0, x1, y1) in enumerate(b.tolist())))
    ii, jj = [], []
    for k, (x0, y0, x1, y1) in enumerate(a.tolist()):
        hits = list(index.intersection((x0, y1, x1, y0)))
        ii.extend([k] * len(hits))
        jj.extend(hits)
    i, j = np.array(ii, np.intp), np.array(jj, np.intp)
    a64, b64 = a[i].astype(np.int64), b[j].astype(np.int64)
    width = np.minimum(a64[:, 2], b64[:, 2]) - np.maximum(a64[:, 0], b64[:, 0])
    height = np.minimum(a64[:, 1], b64[:, 1]) - np.maximum(a64[:, 3], b64[:, 3])
    return i, j, width * height


def dense_join(a, b):
    areas = tavok.area(a[:, None], b[None])
    i, j = np.nonzero(areas)
    return i, j, areas[i, j]


MEMORY_CHILD = r"""
import sys
import numpy as np
import tavok
a, b = np.load(sys.argv[1]), np.load(sys.argv[2])
def status(key):
    with open("/proc/self/status") as f:
        return int(next(l for l in f if l.startswith(key)).split()[1]) * 1024
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = status("VmRSS:")
i, j, area = tavok.overlaps(a, b, threads=int(sys.argv[3]))
print(status("VmHWM:") - before, len(i))
"""


def peak_memory(a, b, threads):
    with tempfile.TemporaryDirectory() as d:
        pa, pb = os.path.join(d, "a.npy"), os.path.join(d, "b.npy")
        np.save(pa, a)
        np.save(pb, b)
        out = subprocess.run([sys.executable, "-c", MEMORY_CHILD, pa, pb, str(threads)], check=True,
                             capture_output=True, text=True, env=dict(os.environ)).stdout.split()
    return int(out[0]), int(out[1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--boxes", type=int, default=10**6)
    parser.add_argument("--peer-boxes", type=int, default=10**5)
    parser.add_argument("--dense-boxes", type=int, default=3000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--threads", type=int, default=None)
    args = parser.parse_args()
    threads = args.threads or len(os.sched_getaffinity(0))
    peers = {}
    try:
        import shapely
        peers[f"shapely {shapely.__version__} STRtree"] = shapely_join
    except ImportError:
        print("shapely is not installed: left out")
    try:
        import rtree
        peers[f"rtree {rtree.__version__}"] = rtree_join
    except ImportError:
        print("rtree is not installed: left out")
    print(f"tavok {tavok.__version__}, {threads} threads, numpy {np.__version__}, "
          f"{time.strftime('%Y-%m-%d')}")
    print()
    print("| boxes | shape | what | pairs | seconds | wrong | touch | missed |")
    print("|---|---|---|---|---|---|---|---|")
    ratios, scaling, exact = {}, {}, True
    for shape, make in SHAPES.items():
        rng = np.random.default_rng(20270102)
        for n, who in ((args.boxes, "big"), (args.peer_boxes, "peers"), (args.dense_boxes, "dense")):
            scale = np.sqrt(n / args.boxes)
            a, b = make(rng, n, scale), make(rng, n, scale)
            t1, want = best(lambda: tavok.overlaps(a, b, threads=1), args.repeat)
            tn, many = best(lambda: tavok.overlaps(a, b, threads=threads), args.repeat)
            exact &= all(np.array_equal(x, y) for x, y in zip(want, many))
            size = f"{n:.0e} x {n:.0e}".replace("e+0", "e")
            print(f"| {size} | {shape} | tavok, 1 thread | {len(want[0])} | {t1:.3f} | 0 | 0 | 0 |")
            print(f"| {size} | {shape} | tavok, {threads} threads | {len(many[0])} | {tn:.3f} | 0 | 0 | 0 |")
            if who == "big":
                scaling[shape] = t1 / tn
            if who == "peers":
                for name, join in peers.items():
                    tp, got = best(lambda: join(a, b), 1)
                    wrong, touch, missed = judge(*got, want)
                    print(f"| {size} | {shape} | {name} | {len(got[0])} | {tp:.3f} | {wrong} | {touch} | {missed} |")
                    ratios.setdefault(name, []).append(tp / t1)
            if who == "dense":
                td, got = best(lambda: dense_join(a, b), 1)
                same = all(np.array_equal(x, y) for x, y in zip(got, want))
                exact &= same
                print(f"| {size} | {shape} | dense tavok.area | {len(got[0])} | {td:.3f} | "
                      f"{0 if same else 'differs'} | 0 | 0 |")
            sys.stdout.flush()
    rng = np.random.default_rng(20270102)
    a, b = uniform(rng, args.boxes, 1.0), uniform(rng, args.boxes, 1.0)
    extra, pairs = peak_memory(a, b, threads)
    over = extra - 24 * pairs
    print()
    print(f"peak memory of one join of the uniform set on {threads} threads: {extra / 2**20:.0f} MiB, "
          f"{over / 2**20:.0f} MiB over the answer's {24 * pairs / 2**20:.0f} MiB")
    print()
    for name, r in ratios.items():
        print(f"target: one thread at least 20x {name}: {min(r):.0f}x to {max(r):.0f}x "
              f"{'met' if min(r) >= 20 else 'NOT met'}")
    for shape, s in scaling.items():
        print(f"target: {threads} threads at least 0.7 x {threads} x one thread, {shape}: {s:.1f}x "
              f"{'met' if s >= 0.7 * threads else 'NOT met'}")
    print(f"target: the same answer on every thread count and from the dense areas: {'met' if exact else 'NOT met'}")
    print(f"target: peak memory under the answer plus 64 MiB: {'met' if over < 64 * 2**20 else 'NOT met'}")


if __name__ == "__main__":
    main()
