#!/usr/bin/env python3
"""The cluster test of tavok_dask, against real processes: a dask-scheduler
and eight dask-worker processes on 127.0.0.1, on ports of their own.

It writes over 1,000,000 lines of pairs in 8 files (random pairs, damaged
ones and lines of any bytes: 0xFF, NUL, lone CRs, CR LF, a file with no
final LF, an empty file), cut into ranges small enough that many lines
cross a range's end, and checks that the parts, concatenated in name order,
are byte for byte what one local `tavok-batch FILE...` gives:

  - for inputs duplicated and reordered, one named `x[1]*?.txt` (taken as
    that name), a quoted glob with --glob, and a file read through fsspec
    (a member of a zip file);
  - when a worker is killed (SIGKILL) inside the rename of a part, with no
    stray file left in the output;
  - with --strict, whose reports name the same lines, in the same order;
  - through the library, areas() and run(client=...), from a user's script
    whose module the workers have never imported;

and that a job that cannot be done (tavok-batch missing, a range that
fails with 8 tasks in flight, SIGINT, SIGTERM, the scheduler killed, a
wrong address, an input missing, a bad block size) fails in one line that
says why, with the promised status, and leaves no directory behind.

Every process it starts is stopped by its process id, also when it fails.

  test_tavok_dask.py --tavok-batch PATH [--measure]

--measure times instead, on 2 GB in 16 files and on 8 GB: one local
tavok-batch, and the command with 1, 2, 4 and 8 single-threaded workers.
Without Dask's distributed package it skips (exit status 77), unless
TAVOK_DASK_REQUIRED is set, when it fails.
"""

import argparse
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import zipfile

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
    """A scheduler and workers on 127.0.0.1, stopped by process id. The
    first worker renames its first part only after the test kills it."""

    def __init__(self, directory, workers, hold=None):
        self.directory = directory
        self.processes = []
        self.file = os.path.join(directory, f"scheduler-{len(os.listdir(directory))}.json")
        self.log = open(os.path.join(directory, "cluster.log"), "ab")
        self.scheduler = self.start(["dask-scheduler", "--host", "127.0.0.1", "--port", "0",
                                     "--no-dashboard", "--scheduler-file", self.file])
        deadline = time.time() + 60
        while not os.path.exists(self.file) and time.time() < deadline:
            time.sleep(0.1)
        time.sleep(0.2)
        self.address = json.load(open(self.file))["address"]
        self.workers = [self.add_worker(n, hold if n == 0 else None) for n in range(workers)]
        self.wait_for(workers)

    def start(self, argv, env=None):
        p = subprocess.Popen(argv, stdout=self.log, stderr=self.log, cwd=self.directory, env=env)
        self.processes.append(p)
        return p

    def add_worker(self, n, hold=None):
        argv = ["dask-worker", self.address, "--host", "127.0.0.1", "--nthreads", "1",
                "--no-nanny", "--no-dashboard", "--name", f"worker-{n}",
                "--local-directory", os.path.join(self.directory, f"worker-{n}")]
        env = None
        if hold:
            argv += ["--preload", os.path.join(HERE, "hold_rename.py")]
            env = dict(os.environ, TAVOK_HOLD_RENAME=hold)
        return self.start(argv, env)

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


def command(address, output, inputs, tavok_batch, *options, wait=True):
    argv = [sys.executable, COMMAND, "--scheduler", address, "--output", output,
            "--tavok-batch", tavok_batch] + list(options) + list(inputs)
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
    """What a job on `output` left: the directory, or its hidden ones."""
    parent, name = os.path.dirname(output), os.path.basename(output)
    return [n for n in os.listdir(parent) if n == name or n.startswith(f".{name}.")]


def settled(output, seconds=10):
    """Whether no directory of the job is left once the tasks still in
    flight have had time to end."""
    deadline = time.time() + seconds
    while leftovers(output) and time.time() < deadline:
        time.sleep(0.1)
    time.sleep(1)
    return not leftovers(output)


def in_flight(job, output, parts):
    """Waits until the job's hidden directory holds `parts` entries, with
    its other tasks still running, or the job has ended."""
    deadline = time.time() + 120
    while time.time() < deadline and job.poll() is None:
        hidden = [n for n in leftovers(output) if n.endswith(".partial")]
        parent = os.path.dirname(output)
        if hidden and len(os.listdir(os.path.join(parent, hidden[0]))) >= parts:
            return
        time.sleep(0.01)


def script(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)
    return path


def one_line(err):
    return err.count("\n") == 1 and "Traceback" not in err


def answers_of(tavok_batch, inputs, *options):
    return subprocess.run([tavok_batch, *options, "--", *inputs], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


def line_numbers(path):
    """The offset where each line begins, to its number from 1."""
    with open(path, "rb") as f:
        data = f.read()
    starts, at = {0: 1}, data.find(b"\n")
    while at >= 0:
        starts[at + 1] = len(starts) + 1
        at = data.find(b"\n", at + 1)
    return starts


def reports(err, paths):
    """The reports on standard error as (file, line number, reason): a
    report that names a line by the offset where it begins is turned into
    its number."""
    found, numbers = [], {}
    for line in err.splitlines():
        m = re.fullmatch(r"tavok-batch: (.*?)(?::(\d+)|: line at byte (\d+)): (.*)", line)
        if m is None:
            found.append(("?", 0, line))
            continue
        name, number, offset, reason = m.groups()
        if offset is not None:
            if name not in numbers:
                numbers[name] = line_numbers(paths.get(name, name))
            number = numbers[name].get(int(offset), -1)
        found.append((name, int(number), reason))
    return found


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def test_without_a_cluster(work, tavok_batch, inputs):
    """What is checked before connecting: it fails at once, with status 2
    for a usage error, without waiting for a scheduler that is not there."""
    nowhere = f"tcp://127.0.0.1:{free_port()}"
    output = os.path.join(work, "answers-unstarted")
    for size in ("0", "-1", "junk", "1.5G", "64XB", ""):
        start = time.time()
        rc, out, err = command(nowhere, output, inputs, tavok_batch, "--blocksize", size)
        expect(rc == 2 and "--blocksize" in err and time.time() - start < 5,
               f"--blocksize {size!r} is refused before connecting (status {rc}): "
               f"{(err.strip().splitlines() or [''])[-1]}")
    start = time.time()
    rc, out, err = command(nowhere, output, inputs + [os.path.join(work, "missing.txt")], tavok_batch)
    expect(rc == 1 and "missing.txt" in err and one_line(err) and time.time() - start < 5,
           f"a missing input is named before connecting: {err.strip()}")
    rc, out, err = command(nowhere, output, ["--glob", os.path.join(work, "none-*.txt")], tavok_batch)
    expect(rc == 1 and "none-*.txt: no file matches it" in err and one_line(err),
           f"a glob that matches nothing is named: {err.strip()}")
    start = time.time()
    rc, out, err = command(nowhere, output, inputs, tavok_batch, "--timeout", "5")
    took = time.time() - start
    expect(rc == 1 and nowhere in err and "refused" in err and one_line(err) and took < 5,
           f"a wrong address fails in {took:.1f} s, naming it and why: {err.strip()}")
    expect(not leftovers(output), "and leaves no output directory")


def test_answers(cluster, work, tavok_batch, inputs):
    # Inputs duplicated and reordered, and a name with the bytes of a pattern.
    odd = os.path.join(work, "x[1]*?.txt")
    shutil.copy(inputs[1], odd)
    shutil.copy(inputs[2], os.path.join(work, "x1a.txt"))  # what the pattern would match
    names = [inputs[2], odd, inputs[0]] + inputs[3:] + [inputs[2]]
    want = answers_of(tavok_batch, names).stdout
    output = os.path.join(work, "answers")
    rc, out, err = command(cluster.address, output, names, tavok_batch, "--blocksize", "256KiB")
    expect(rc == 0, f"the job succeeds (status {rc}) {err.strip()[-300:]}")
    expect(rc == 0 and concatenated(output) == want,
           "the parts in name order are what one tavok-batch run gives, "
           "for inputs duplicated, reordered and named like a pattern")
    records = want.count(b"\n")
    expect(out == f"{records} lines answered into {output}\n", f"it counts {records} lines: {out.strip()}")
    expect(rc == 0 and len(os.listdir(output)) > 100, "in many parts")
    expect(err == "", f"and says nothing on standard error when it is no terminal: {err[-200:]!r}")

    # A quoted glob, expanded in sorted order.
    output = os.path.join(work, "answers-glob")
    rc, out, err = command(cluster.address, output, ["--glob", os.path.join(work, "pairs-*.txt")],
                           tavok_batch, "--blocksize", "1MiB")
    expect(rc == 0 and concatenated(output) == answers_of(tavok_batch, sorted(inputs)).stdout,
           f"--glob 'pairs-*.txt' answers every file it matches, in order (status {rc}) {err.strip()[-200:]}")

    # One line, said as one.
    one = os.path.join(work, "one.txt")
    with open(one, "wb") as f:
        f.write(b"0 10 10 0 5 15 15 5\n")
    output = os.path.join(work, "answers-one")
    rc, out, err = command(cluster.address, output, [one], tavok_batch)
    expect(rc == 0 and out == f"1 line answered into {output}\n" and concatenated(output) == b"25\n",
           f"one line is \"1 line\": {out.strip()}")

    # A file that tavok-batch cannot open itself: a member of a zip file,
    # streamed through fsspec.
    archive = os.path.join(work, "pairs.zip")
    with zipfile.ZipFile(archive, "w") as z:
        z.write(inputs[0], "inner.txt")
    output = os.path.join(work, "answers-zip")
    rc, out, err = command(cluster.address, output, [f"zip://inner.txt::{archive}"], tavok_batch,
                           "--blocksize", "300KiB")
    expect(rc == 0 and concatenated(output) == answers_of(tavok_batch, [inputs[0]]).stdout,
           f"a URL fsspec reads is streamed in ranges to the same answers (status {rc}) {err.strip()[-200:]}")


def test_strict(cluster, work, tavok_batch, inputs):
    whole = answers_of(tavok_batch, inputs, "--strict")
    paths = {p: p for p in inputs}
    output = os.path.join(work, "answers-strict")
    rc, out, err = command(cluster.address, output, inputs, tavok_batch, "--strict",
                           "--blocksize", "512KiB")
    expect(rc == 3 and concatenated(output) == whole.stdout,
           f"--strict answers the same and exits 3 (status {rc})")
    got, want = reports(err, paths), reports(whole.stderr.decode(), paths)
    expect(len(want) > 1000 and got == want,
           f"and its {len(got)} reports name the {len(want)} lines a local run names, in order")


def test_kill_inside_rename(cluster, work, tavok_batch, inputs, hold):
    want = answers_of(tavok_batch, inputs).stdout
    output = os.path.join(work, "answers-after-a-kill")
    open(hold, "w").close()  # the worker holds its next rename of a part
    job = command(cluster.address, output, inputs, tavok_batch, "--blocksize", "256KiB", wait=False)
    deadline = time.time() + 120
    while os.path.getsize(hold) == 0 and time.time() < deadline and job.poll() is None:
        time.sleep(0.01)
    held = os.path.getsize(hold) > 0
    if held:
        os.kill(int(open(hold).read()), signal.SIGKILL)
    expect(held, "a worker is killed inside the rename of a part")
    out, err = job.communicate(timeout=600)
    expect(job.returncode == 0, f"the job still succeeds (status {job.returncode}) {err.decode().strip()[-300:]}")
    expect(job.returncode == 0 and concatenated(output) == want,
           "and its parts are the same as without the kill")
    names = os.listdir(output) if job.returncode == 0 else ["?"]
    expect(all(re.fullmatch(r"part-[0-9]+", n) for n in names),
           f"with no stray file among them: {[n for n in names if not n.startswith('part-')][:3]}")


def test_failures(cluster, work, tavok_batch, inputs):
    # tavok-batch missing on the workers.
    output = os.path.join(work, "answers-missing")
    rc, out, err = command(cluster.address, output, inputs, "/nonexistent/tavok-batch")
    expect(rc == 1 and "bytes 0 to" in err and "cannot run /nonexistent/tavok-batch" in err
           and one_line(err), f"without tavok-batch the job fails in one line: {err.strip()[-200:]}")
    expect(settled(output), "and leaves no directory")

    # One range fails while 8 tasks are in flight: tavok-batch's own line.
    failing = script(os.path.join(work, "failing-tavok-batch"),
                     f"#!/bin/sh\nsleep 0.3\n"
                     f"case \" $* \" in *' --range 0:'*'pairs-4.txt '*) "
                     f"exec {tavok_batch} --range 0: /nonexistent/pairs ;; esac\n"
                     f"exec {tavok_batch} \"$@\"\n")
    output = os.path.join(work, "answers-failing")
    rc, out, err = command(cluster.address, output, inputs, failing, "--blocksize", "256KiB")
    expect(rc == 1 and "pairs-4.txt, bytes 0 to 262144: tavok-batch: cannot read /nonexistent/pairs"
           in err and one_line(err),
           f"a range that fails is named, with tavok-batch's line, in one line (status {rc}): "
           f"{err.strip()[-200:]}")
    expect(settled(output), "and no directory is left when the tasks in flight end")

    # SIGINT and SIGTERM, while tasks are in flight.
    slow = script(os.path.join(work, "slow-tavok-batch"),
                  f"#!/bin/sh\nsleep 0.5\nexec {tavok_batch} \"$@\"\n")
    for number, status, word in ((signal.SIGINT, 130, "interrupted"), (signal.SIGTERM, 143, "terminated")):
        output = os.path.join(work, f"answers-{word}")
        job = command(cluster.address, output, inputs, slow, "--blocksize", "256KiB", wait=False)
        in_flight(job, output, 4)
        job.send_signal(number)
        out, err = job.communicate(timeout=120)
        err = err.decode()
        expect(job.returncode == status and word in err and one_line(err),
               f"{signal.Signals(number).name} ends it with status {job.returncode}, in one line: {err.strip()[-200:]}")
        expect(settled(output), "and leaves no directory")


def test_library(cluster, work, tavok_batch, inputs):
    """A user's script, in a directory of its own, with the module imported
    from where it stands: the workers have never seen it."""
    user = os.path.join(work, "user")
    os.mkdir(user)
    program = script(os.path.join(user, "areas.py"), f"""
import sys
sys.path.insert(0, {HERE!r})
import dask.bag
from distributed import Client
import tavok_dask

with Client({cluster.address!r}, timeout=30) as client:
    bag = dask.bag.read_text({inputs!r}, encoding="latin-1", linedelimiter="\\n", blocksize=1 << 20)
    tavok_dask.areas(bag, tavok_batch={tavok_batch!r}).to_textfiles(
        {os.path.join(user, "areas", "*.txt")!r}, encoding=None, last_endline=True)
    print(tavok_dask.run(None, {os.path.join(user, "run")!r}, {inputs!r}, client=client,
                         tavok_batch={tavok_batch!r}, blocksize=1 << 20))
    for bad in (["0 10 10 0\\n5 15 15 5"], [(0, 10, 10, 0, 5, 15, 15, 5)]):
        try:
            tavok_dask.areas(dask.bag.from_sequence(bad), tavok_batch={tavok_batch!r}).compute()
            print("taken", bad)
        except (ValueError, TypeError) as e:
            print(type(e).__name__, e)
""")
    try:
        run = subprocess.run([sys.executable, program], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, cwd=user, timeout=180)
    except subprocess.TimeoutExpired as e:
        run = subprocess.CompletedProcess(e.cmd, -1, e.stdout or b"", b"timed out")
    out = run.stdout.decode().splitlines()
    want = answers_of(tavok_batch, inputs).stdout
    areas = os.path.join(user, "areas")
    names = sorted(os.listdir(areas), key=lambda n: int(n.split(".")[0])) if os.path.isdir(areas) else []
    joined = b"".join(open(os.path.join(areas, n), "rb").read() for n in names)
    expect(run.returncode == 0 and joined == want,
           f"areas(), written as its docstring says, gives the answers (status {run.returncode}) "
           f"{run.stderr.decode().strip()[-300:]}")
    expect(len(out) > 0 and out[0] == str(want.count(b"\n")) and
           concatenated(os.path.join(user, "run")) == want, "run(client=...) gives them too")
    expect(len(out) > 1 and out[1].startswith("ValueError tavok_dask.areas: a line holds an LF"),
           f"an element with an LF inside is refused: {out[1:2]}")
    expect(len(out) > 2 and out[2].startswith("TypeError tavok_dask.areas takes lines") and
           "to_bag" in out[2], f"a tuple, as to_bag gives, is refused: {out[2:3]}")


def test_scheduler_killed(work, tavok_batch, inputs):
    cluster = Cluster(work, 2)
    try:
        slow = script(os.path.join(work, "slower-tavok-batch"),
                      f"#!/bin/sh\nsleep 0.5\nexec {tavok_batch} \"$@\"\n")
        output = os.path.join(work, "answers-lost")
        job = command(cluster.address, output, inputs, slow, "--blocksize", "256KiB", wait=False)
        in_flight(job, output, 2)
        os.kill(cluster.scheduler.pid, signal.SIGKILL)
        out, err = job.communicate(timeout=120)
        err = err.decode()
        expect(job.returncode == 1 and f"lost the scheduler at {cluster.address}" in err and one_line(err),
               f"the scheduler killed ends it with status {job.returncode}, in one line: {err.strip()[-200:]}")
        expect(settled(output), "and leaves no directory")
    finally:
        cluster.stop()


def test(work, tavok_batch, inputs):
    test_without_a_cluster(work, tavok_batch, inputs)
    hold = os.path.join(work, "held-rename")
    cluster = Cluster(work, 8, hold=hold)
    try:
        test_answers(cluster, work, tavok_batch, inputs)
        test_kill_inside_rename(cluster, work, tavok_batch, inputs, hold)
        test_strict(cluster, work, tavok_batch, inputs)
        test_failures(cluster, work, tavok_batch, inputs)
        test_library(cluster, work, tavok_batch, inputs)
    finally:
        cluster.stop()
    test_scheduler_killed(work, tavok_batch, inputs)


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
        if args.measure:
            import measure
            return measure.main(work, tavok_batch, Cluster, command)
        inputs = write_inputs(work, random.Random(20261221))
        count = answers_of(tavok_batch, inputs).stdout.count(b"\n")
        print(f"{count} lines in {len(inputs)} files", flush=True)
        test(work, tavok_batch, inputs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
