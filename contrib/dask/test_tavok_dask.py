#!/usr/bin/env python3
"""The cluster test of tavok_dask, against real processes: a dask-scheduler
and two dask-worker processes on 127.0.0.1, on ports of their own.

It writes over 1,000,000 lines of pairs in 8 files (random pairs, damaged
ones and lines of any bytes: 0xFF, NUL, lone CRs, CR LF, a file with no
final LF, an empty file), cut into blocks small enough that many lines
cross a block's end, and checks that:

  1. the parts, concatenated in name order, are byte for byte what one local
     `tavok-batch FILE...` gives;
  2. the same holds when a worker is killed (SIGKILL) part way;
  3. with tavok-batch missing on the workers, and with a tavok-batch that
     exits non-zero on a block, the command fails, names the block and
     tavok-batch's own error, and leaves no output directory.

Every process it starts is stopped by its process id, also when it fails.

  test_tavok_dask.py --tavok-batch PATH [--measure]

--measure times the command with 1, 2 and 4 workers against one local
tavok-batch instead. Without Dask's distributed package it skips (exit
status 77), unless TAVOK_DASK_REQUIRED is set, when it fails.
"""

import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
COMMAND = os.path.join(HERE, "tavok_dask.py")


def lines(count, rng):
    """`count` lines of pairs: mostly well formed, some damaged, some bytes
    at random, none with an LF inside."""
    pool = []
    for _ in range(2000):
        kind = rng.random()
        if kind < 0.6:
            c = [rng.randint(-2**31, 2**31 - 1) if rng.random() < 0.3 else rng.randint(-50, 50)
                 for _ in range(8)]
            line = " ".join(map(str, c)).encode()
        elif kind < 0.8:
            line = rng.choice([b"0 10 10 0 5 15 15 5", b"x", b"", b"  \t", b"1 2 3",
                               b"-2147483648 2147483647 2147483647 -2147483648 "
                               b"-2147483648 2147483647 2147483647 -2147483648",
                               b"0 10 10 0 5 15 15 5 trailing", b"1,5", b"+-3", b"2147483648"])
        else:
            line = bytes(rng.choice(b"0123456789-+ \t\r\x00\x1a\xff") for _ in range(rng.randint(0, 60)))
        if rng.random() < 0.1:
            line += b"\r"
        pool.append(line)
    return [rng.choice(pool) for _ in range(count)]


def write_inputs(directory, rng):
    paths = []
    for n in range(8):
        path = os.path.join(directory, f"pairs-{n}.txt")
        body = b"\n".join(lines(150000, rng)) + b"\n"
        if n == 3:
            body = body[:-1]  # no final LF: the end of the file ends the last line
        if n == 5:
            body = b""  # an empty file gives no line
        with open(path, "wb") as f:
            f.write(body)
        paths.append(path)
    return paths


class Cluster:
    """A scheduler and workers on 127.0.0.1, stopped by process id."""

    def __init__(self, directory, workers):
        self.directory = directory
        self.processes = []
        self.file = tempfile.mktemp(suffix=".json", prefix="scheduler-", dir=directory)
        self.log = open(os.path.join(directory, "cluster.log"), "ab")
        self.start(["dask-scheduler", "--host", "127.0.0.1", "--port", "0",
                    "--no-dashboard", "--scheduler-file", self.file])
        deadline = time.time() + 60
        while not os.path.exists(self.file) and time.time() < deadline:
            time.sleep(0.1)
        time.sleep(0.2)
        self.address = json.load(open(self.file))["address"]
        self.workers = [self.add_worker(n) for n in range(workers)]
        self.wait_for(workers)

    def start(self, argv):
        p = subprocess.Popen(argv, stdout=self.log, stderr=self.log, cwd=self.directory)
        self.processes.append(p)
        return p

    def add_worker(self, n):
        return self.start(["dask-worker", self.address, "--host", "127.0.0.1", "--nthreads", "1",
                           "--no-nanny", "--no-dashboard", "--name", f"worker-{n}",
                           "--local-directory", os.path.join(self.directory, f"worker-{n}")])

    def wait_for(self, count):
        from distributed import Client
        with Client(self.address, timeout=60) as client:
            client.wait_for_workers(count, timeout=60)

    def stop(self):
        for p in self.processes:
            if p.poll() is None:
                os.kill(p.pid, signal.SIGKILL)
            p.wait()
        self.log.close()


def command(cluster, output, inputs, tavok_batch, blocksize, wait=True):
    argv = [sys.executable, COMMAND, "--scheduler", cluster.address, "--output", output,
            "--tavok-batch", tavok_batch, "--blocksize", str(blocksize)] + inputs
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if not wait:
        return p
    out, err = p.communicate(timeout=600)
    return p.returncode, out.decode(), err.decode()


def concatenated(directory):
    data = b""
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            data += f.read()
    return data


failures = []


def expect(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


def leftovers(output):
    parent, name = os.path.dirname(output), os.path.basename(output)
    return [n for n in os.listdir(parent) if n == name or n.startswith(f".{name}.")]


def test(work, tavok_batch, inputs, want):
    blocksize = 1 << 18  # about 150 blocks, so that many lines cross a block's end
    records = want.count(b"\n")
    cluster = Cluster(work, 2)
    try:
        output = os.path.join(work, "answers")
        rc, out, err = command(cluster, output, inputs, tavok_batch, blocksize)
        expect(rc == 0, f"the job succeeds (status {rc}) {err.strip()[-300:]}")
        expect(rc == 0 and concatenated(output) == want,
               "the parts in name order are what one tavok-batch run gives")
        expect(out.startswith(f"{records} lines answered"), f"it counts {records} lines: {out.strip()}")
        expect(len(os.listdir(output)) > 100 if rc == 0 else False, "in many parts")

        # A worker killed part way: the job still finishes, the same.
        output = os.path.join(work, "answers-after-a-kill")
        job = command(cluster, output, inputs, tavok_batch, blocksize, wait=False)
        hidden = None
        deadline = time.time() + 120
        while time.time() < deadline and job.poll() is None:
            hidden = next((n for n in os.listdir(work) if n.startswith(".answers-after-a-kill.")), None)
            if hidden and len(os.listdir(os.path.join(work, hidden))) >= 20:
                break
            time.sleep(0.01)
        killed = job.poll() is None
        if killed:
            os.kill(cluster.workers[0].pid, signal.SIGKILL)
        expect(killed, "a worker is killed while the job runs")
        out, err = job.communicate(timeout=600)
        expect(job.returncode == 0, f"the job still succeeds (status {job.returncode}) {err.decode().strip()[-300:]}")
        expect(job.returncode == 0 and concatenated(output) == want,
               "and its parts are the same as without the kill")
        cluster.workers[0] = cluster.add_worker(2)
        cluster.wait_for(2)

        # tavok-batch missing on the workers.
        output = os.path.join(work, "answers-missing")
        rc, out, err = command(cluster, output, inputs, "/nonexistent/tavok-batch", blocksize)
        expect(rc != 0, f"without tavok-batch the job fails (status {rc})")
        expect("block " in err and "cannot run /nonexistent/tavok-batch" in err,
               f"naming the block and why: {err.strip()[-200:]}")
        expect(not leftovers(output), "and leaves no output directory")

        # tavok-batch exiting non-zero on a block: here --strict, which
        # reports the damaged lines and exits 3.
        strict = os.path.join(work, "strict-tavok-batch")
        with open(strict, "w") as f:
            f.write(f"#!/bin/sh\nexec {tavok_batch} --strict \"$@\"\n")
        os.chmod(strict, 0o755)
        output = os.path.join(work, "answers-failing")
        rc, out, err = command(cluster, output, inputs, strict, blocksize)
        expect(rc != 0, f"with tavok-batch failing the job fails (status {rc})")
        expect("block " in err and " of " in err and "tavok-batch: -:" in err and err.count("\n") == 1,
               f"naming the block and tavok-batch's own line: {err.strip()[-200:]}")
        expect(not leftovers(output), "and leaves no output directory")
    finally:
        cluster.stop()


def measure(work, tavok_batch, inputs, want):
    records = want.count(b"\n")
    start = time.time()
    subprocess.run([tavok_batch] + inputs, stdout=subprocess.DEVNULL, check=True)
    local = time.time() - start
    print(f"one local tavok-batch: {local:.2f} s, {records / local:,.0f} lines/s")
    for workers in (1, 2, 4):
        cluster = Cluster(work, workers)
        try:
            best = None
            for run in range(3):
                output = os.path.join(work, f"measure-{workers}-{run}")
                start = time.time()
                rc, out, err = command(cluster, output, inputs, tavok_batch, 8 << 20)
                t = time.time() - start
                assert rc == 0, err
                best = t if best is None else min(best, t)
            print(f"{workers} worker(s): {best:.2f} s, {records / best:,.0f} lines/s")
        finally:
            cluster.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavok-batch", required=True)
    parser.add_argument("--measure", action="store_true")
    args = parser.parse_args()
    try:
        import distributed  # noqa: F401
    except ImportError:
        if os.environ.get("TAVOK_DASK_REQUIRED"):
            print("Dask's distributed package is missing, and TAVOK_DASK_REQUIRED is set")
            return 1
        print("skipped: Dask's distributed package is missing (Debian: python3-distributed)")
        return 77
    tavok_batch = os.path.abspath(args.tavok_batch)
    work = tempfile.mkdtemp(prefix="tavok-dask-")
    try:
        inputs = write_inputs(work, random.Random(20261221))
        want = subprocess.run([tavok_batch] + inputs, stdout=subprocess.PIPE, check=True).stdout
        count = want.count(b"\n")
        print(f"{count} lines in {len(inputs)} files", flush=True)
        if args.measure:
            measure(work, tavok_batch, inputs, want)
            return 0
        test(work, tavok_batch, inputs, want)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
