"""Ctrl-C in the middle of long work: each call, run in a child Python of
its own, is sent SIGINT once the child's main thread is inside tavok's
native code, and must end in KeyboardInterrupt; work that ignored the
signal would run on for hours, and the wait for the child is bounded by a
few minutes against that."""

import os
import signal
import subprocess
import sys

import pytest

import tavok

# The child: SETUP, then CALL on its main thread while another thread waits
# until the main thread's frame stands at a call into tavok._core or a
# ufunc (where the GIL is released) and sends it SIGINT, again every tenth
# of a second until it leaves, in case the first came just before a system
# call that then waited. The handler raises once only, as a user's one
# Ctrl-C would.
CHILD = r"""
import os, signal, sys, threading, time
import numpy as np
from numpy.lib.stride_tricks import as_strided
import tavok

fired = []
def once(signum, frame):
    if not fired:
        fired.append(signum)
        raise KeyboardInterrupt
signal.signal(signal.SIGINT, once)

{setup}

main = threading.main_thread()
done = threading.Event()

def in_native_code():
    frame = sys._current_frames().get(main.ident)
    if frame is None or not frame.f_code.co_filename.startswith(os.path.dirname(tavok.__file__)):
        return False
    import linecache
    line = linecache.getline(frame.f_code.co_filename, frame.f_lineno)
    return "_core." in line or "ufunc(" in line

def interrupt():
    while not done.is_set():
        if not fired and in_native_code():
            signal.pthread_kill(main.ident, signal.SIGINT)
        done.wait(0.1)

threading.Thread(target=interrupt, daemon=True).start()
try:
    {call}
except KeyboardInterrupt:
    done.set()
    print("interrupted", flush=True)
    sys.exit(0)
done.set()
print("finished", flush=True)
"""

ENDLESS = 10**13  # pairs: hours of work, of no memory, all of one pair
ONE_PAIR = "pair = np.array([0, 10, 10, 0, 5, 15, 15, 5], np.int64)\n" \
           "out = as_strided(np.zeros(1, np.uint64), ({n},), (0,), writeable=True)"
CALLS = {
    "areas on one thread": (ONE_PAIR + "\npairs = as_strided(pair, ({n}, 8), (0, 8))",
                            "tavok.areas(pairs, out=out, threads=1)"),
    "areas on threads": (ONE_PAIR + "\npairs = as_strided(pair, ({n}, 8), (0, 8))",
                         "tavok.areas(pairs, out=out, threads=3)"),
    "area8": (ONE_PAIR + "\ncols = [as_strided(pair[k:k + 1], ({n},), (0,)) for k in range(8)]",
              "tavok.area8(*cols, out=out)"),
    "area": (ONE_PAIR + "\nboxes = as_strided(pair, ({n}, 4), (0, 8))",
             "tavok.area(boxes, boxes, out=out)"),
    # A pipe that stays open and silent after a line: the read waits there.
    "read of a pipe": ("r, w = os.pipe()\nos.write(w, b'1 2 3 4 5 6 7 8\\n')",
                       "tavok.read(f'/dev/fd/{{r}}', threads=1)"),
}


@pytest.mark.skipif(not hasattr(signal, "pthread_kill"), reason="no signal.pthread_kill here")
@pytest.mark.parametrize("setup,call", CALLS.values(), ids=CALLS.keys())
def test_ctrl_c_stops_the_work(setup, call):
    if "/dev/fd/" in call and not os.path.isdir("/dev/fd"):
        pytest.skip("no /dev/fd here to name a pipe by")
    code = CHILD.format(setup=setup.format(n=ENDLESS), call=call.format(n=ENDLESS))
    where = os.path.dirname(os.path.dirname(os.path.abspath(tavok.__file__)))
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "PYTHONPATH": where}
    try:
        done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                              timeout=300, check=False)
    except subprocess.TimeoutExpired:
        pytest.fail("the call went on after SIGINT")
    said = done.stdout.decode() + done.stderr.decode()
    assert done.returncode == 0 and done.stdout == b"interrupted\n", said
