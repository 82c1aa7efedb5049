"""One call of the module, between two marks for bench/count_steps --marked.

    count_steps --marked python3 bench/module_steps.py CALL N

makes N pairs, sends its own thread SIGUSR1, makes the call, and sends it
again, so that only the call is counted; the difference of two sizes leaves
out what a call costs whatever its size. The calls are the module's paths
that the kernels' wide loops serve:

    areas   tavok.areas on an (N, 8) int32 array, one thread: rows of eight,
            the wide loop's own layout
    area    tavok.area on two (N, 4) int32 arrays: a box a row
    area8   tavok.area8 on eight int32 columns

Each gives the same areas whichever way it takes, so that only a count can
see a call sent down a slower path.
"""

import signal
import sys
import threading

import numpy as np

import tavok


def main():
    call, n = sys.argv[1], int(sys.argv[2])
    rng = np.random.default_rng(7)
    pairs = rng.integers(-1000, 1000, size=(n, 8), dtype=np.int32)
    pairs[:, 2:4] += 1000 * np.array([1, -1], np.int32)
    pairs[:, 6:8] += 1000 * np.array([1, -1], np.int32)
    out = np.empty(n, np.uint64)
    if call == "areas":
        run = lambda: tavok.areas(pairs, out, threads=1)  # noqa: E731
    elif call == "area":
        first, second = pairs[:, :4].copy(), pairs[:, 4:].copy()
        run = lambda: tavok.area(first, second, out)  # noqa: E731
    elif call == "area8":
        columns = [pairs[:, k].copy() for k in range(8)]
        run = lambda: tavok.area8(*columns, out)  # noqa: E731
    else:
        sys.exit(f"module_steps.py: no call {call!r}: areas, area or area8")
    run()  # anything done once, the first time, is done before the marks
    want = out.copy()
    out[:] = 0
    me = threading.get_ident()
    signal.pthread_kill(me, signal.SIGUSR1)
    run()
    signal.pthread_kill(me, signal.SIGUSR1)
    if not np.array_equal(out, want):
        sys.exit("module_steps.py: the marked call gave other areas")


if __name__ == "__main__":
    signal.signal(signal.SIGUSR1, lambda *_: None)
    main()
