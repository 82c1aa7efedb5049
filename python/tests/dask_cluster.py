#!/usr/bin/env python3
"""The cluster test of the Dask command, python3 -m tavok.dask, against
real processes: a dask-scheduler and eight dask-worker processes on
127.0.0.1, on ports of their own. The command and the user's scripts
import the package from the build tree; the workers have none of it.

It writes over 1,000,000 lines of pairs in 8 files (random pairs, damaged
ones and lines of any bytes: 0xFF, NUL, lone CRs, CR LF, a file with no
final LF, an empty file), cut into ranges small enough that many lines
cross a range's end, and checks that the parts, concatenated in name order,
are byte for byte what one local `tavok-batch FILE...` gives:

  - for inputs duplicated, reordered, named relative to the directory the
    command runs in and named like a pattern or a URL (`x[1]*?.txt`,
    `a::b.txt`, `nosuch://x.txt`, each taken as that name), file:// URLs,
    a quoted glob with --glob, and the scheduler named by its file;
  - when a worker is killed (SIGKILL) inside the rename of a part, with no
    stray file left in the output;
  - with --strict, whose reports name the same lines, in the same order,
    and the inputs as they were given, also for a file read through fsspec
    (a member of a zip file);
  - through the library, answer_lines() and run(client=...), from a user's
    script whose package the workers have never imported, and the Dask
    guide's example, as it stands there;

and that a job that cannot be done (tavok-batch missing, a range that
fails with 8 tasks in flight, SIGINT, SIGTERM, the scheduler killed, each
way of naming a scheduler that cannot be reached, an input missing, a
usage error) fails in one line that says why, begins as every line of the
command does and names the inputs as tavok-batch does, with the promised
status, in the time promised, and leaves no directory behind.

Every process it starts is stopped by its process id, also when it fails.

  python3 dask_cluster.py --tavok-batch PATH --package BUILD/python

run by the Python the package was built for. Without Dask's distributed
package it skips (exit status 77), unless TAVOK_DASK_REQUIRED is set, when
it fails. bench/dask_measure.py times the command on the same Cluster.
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
ROOT = os.path.dirname(os.path.dirname(HERE))
# The command as a user runs it, and the name its lines begin with: the
# Python it was run by, and the module.
COMMAND = [sys.executable, "-m", "tavok.dask"]
PROGRAM = f"{os.path.basename(sys.executable)} -m tavok.dask"
PREFIX = PROGRAM + ": "
# What the programs this starts run in: the caller's environment less what
# would change how Python, Dask or the messages behave (a HOME of the
# test's own, set once it has a directory, hides the caller's Dask
# configuration), and no bytecode written beside the module. PYTHONPATH
# stays, as it may be where the caller's Dask is; the command's own
# environment, USER_ENV, puts the package built here before it.
ENV = {k: v for k, v in os.environ.items()
       if not k.startswith(("DASK_", "LC_")) and k not in ("LANG", "LANGUAGE")
       and (not k.startswith("PYTHON") or k == "PYTHONPATH")}
ENV.update(PYTHONDONTWRITEBYTECODE="1", LC_ALL="C")
USER_ENV = dict(ENV)
sys.dont_write_bytecode = True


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
        self.scheduler = self.start([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
                                     "--no-dashboard", "--scheduler-file", self.file])
        deadline = time.time() + 60
        while not os.path.exists(self.file) and time.time() < deadline:
            time.sleep(0.1)
        time.sleep(0.2)
        self.address = json.load(open(self.file))["address"]
        self.workers = [self.add_worker(n, hold if n == 0 else None) for n in range(workers)]
        self.wait_for(workers)

    def start(self, argv, env=None):
        p = subprocess.Popen(argv, stdout=self.log, stderr=self.log, cwd=self.directory,
                             env=env or ENV)
        self.processes.append(p)
        return p

    def add_worker(self, n, hold=None):
        argv = [sys.executable, "-m", "distributed.cli.dask_worker", self.address, "--host", "127.0.0.1", "--nthreads", "1",
                "--no-nanny", "--no-dashboard", "--name", f"worker-{n}",
                "--local-directory", os.path.join(self.directory, f"worker-{n}")]
        env = None
        if hold:
            argv += ["--preload", os.path.join(HERE, "hold_rename.py")]
            env = dict(ENV, TAVOK_HOLD_RENAME=hold)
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


def command(address, output, inputs, tavok_batch, *options, wait=True, cwd=None):
    """Runs the command on the scheduler at `address`, or with a list, the
    options that name it; by default from the test's directory."""
    where = ["--scheduler", address] if isinstance(address, str) else list(address)
    argv = [*COMMAND, *where, "--output", output, "--tavok-batch", tavok_batch,
            *options, "--", *inputs]
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=USER_ENV,
                         cwd=cwd or os.path.dirname(output))
    if not wait:
        return p
    out, err = p.communicate(timeout=600)
    return p.returncode, out.decode(errors="surrogateescape"), err.decode(errors="surrogateescape")


def run_all(jobs, seconds=120):
    """Runs the commands side by side, each (argv, cwd), and gives each one's
    (status, stdout, stderr, seconds it took); one still running after
    `seconds`, which only a hang takes on the slowest machine, is killed,
    with status None."""
    start = time.monotonic()
    running = [subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                                env=USER_ENV) for argv, cwd in jobs]
    took = [None] * len(running)
    while None in took and time.monotonic() - start < seconds:
        for n, p in enumerate(running):
            if took[n] is None and p.poll() is not None:
                took[n] = time.monotonic() - start
        time.sleep(0.01)
    results = []
    for n, p in enumerate(running):
        if took[n] is None:
            os.kill(p.pid, signal.SIGKILL)
            took[n] = time.monotonic() - start
        out, err = p.communicate(timeout=60)
        results.append((p.returncode if took[n] < seconds else None, out, err, took[n]))
    return results


def shown(tavok_batch, name, cwd):
    """`name` as tavok-batch shows it, from its line on a file it cannot
    read: run from `cwd`, where `name` must name nothing."""
    run = subprocess.run([tavok_batch, "--", name], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         cwd=cwd, env=ENV, timeout=60)
    m = re.fullmatch(rb"tavok-batch: cannot read (.*): No such file or directory\n", run.stderr)
    assert m is not None, run.stderr
    return os.fsdecode(m.group(1))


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


def settled(output, seconds=60):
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
    if isinstance(err, bytes):
        err = err.decode(errors="surrogateescape")
    return err.count("\n") == 1 and err.startswith(PREFIX) and "Traceback" not in err


def answers_of(tavok_batch, inputs, *options, cwd=None):
    return subprocess.run([tavok_batch, *options, "--", *inputs], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=cwd, env=ENV, timeout=600)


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
                numbers[name] = line_numbers(paths[name]) if name in paths else {}
            number = numbers[name].get(int(offset), -1)
        found.append((name, int(number), reason))
    return found


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def test_usage(work, tavok_batch, inputs):
    """Usage errors: status 2, one line that begins as every line of the
    command does, at once; and --version, which needs nothing else."""
    nowhere = f"tcp://127.0.0.1:{free_port()}"
    output = os.path.join(work, "answers-misused")
    base = ["--scheduler", nowhere, "--output", output]
    rows = [(f"--blocksize {size!r}", base + ["--blocksize", size, inputs[0]], "--blocksize: invalid size")
            for size in ("0", "-1", "junk", "1.5G", "64XB", "")]
    rows += [
        ("an unknown option", base + ["--bogus", inputs[0]], "unrecognized arguments: --bogus"),
        ("no --output", ["--scheduler", nowhere, inputs[0]], "required: --output"),
        ("no INPUT", base, "required: INPUT"),
        ("no scheduler", ["--output", output, inputs[0]],
         "one of the arguments --scheduler --scheduler-file is required"),
        ("both ways of naming the scheduler", base + ["--scheduler-file", "s.json", inputs[0]],
         "not allowed with argument"),
        ("--timeout 0", base + ["--timeout", "0", inputs[0]], "--timeout: give a number of seconds"),
        ("--timeout nan", base + ["--timeout", "nan", inputs[0]], "--timeout: give a number of seconds"),
        ("--timeout inf", base + ["--timeout", "inf", inputs[0]], "--timeout: give a number of seconds"),
        ("--timeout x", base + ["--timeout", "x", inputs[0]], "--timeout: invalid float value: 'x'"),
        ("'-', which would be standard input", base + ["--", "-"], "'-' would be standard input"),
    ]
    version = answers_of(tavok_batch, [], "--version").stdout.decode().splitlines()[0]
    jobs = [([*COMMAND, *argv], work) for _, argv, _ in rows]
    jobs.append(([*COMMAND, "--version"], work))
    *results, shown_version = run_all(jobs)
    for (name, _, said), (rc, out, err, took) in zip(rows, results):
        err = err.decode(errors="surrogateescape")
        expect(rc == 2 and one_line(err) and said in err and f"try '{PROGRAM} --help'" in err
               and out == b"",
               f"usage: {name} is status 2 in one line (status {rc}, {took:.1f} s): {err.strip()}")
    want = "tavok.dask (tavok) " + version.split()[-1]
    rc, out, err, took = shown_version
    expect(version.startswith("tavok-batch (tavok) ") and rc == 0 and err == b"" and
           out.decode() == want + "\n",
           f"--version says {out.decode().strip()!r}, the version of tavok-batch, {version!r} "
           "(if not, the package is not this build's)")
    expect(not leftovers(output), "and no usage error leaves an output directory")


def test_unreachable(work, tavok_batch, inputs):
    """Each way of naming a scheduler that cannot be reached fails in one
    line that names it and says why, with status 1: no answer within
    --timeout is one of the reasons."""
    directory = os.path.join(work, "schedulers")
    os.mkdir(directory)
    nowhere = f"tcp://127.0.0.1:{free_port()}"
    silent = socket.socket()  # takes connections, and never answers
    silent.bind(("127.0.0.1", 0))
    silent.listen(64)
    quiet = f"tcp://127.0.0.1:{silent.getsockname()[1]}"

    def scheduler_file(name, body=None):
        path = os.path.join(directory, name)
        if isinstance(body, str):
            with open(path, "w") as f:
                f.write(body)
        return path

    missing = scheduler_file("no such scheduler.json")
    folder = scheduler_file("folder.json")
    os.mkdir(folder)
    fifo = scheduler_file("fifo.json")
    os.mkfifo(fifo)
    locked = scheduler_file("locked.json", json.dumps({"address": nowhere}))
    os.chmod(locked, 0)
    dead = scheduler_file("dead.json", json.dumps({"address": nowhere}))
    # name, how the scheduler is named, --timeout, what the line must hold
    rows = [
        ("an address nothing listens on", ["--scheduler", nowhere], 30,
         f"cannot reach the scheduler at {nowhere}: Connection refused"),
        ("an address that takes the connection and never answers", ["--scheduler", quiet], 2,
         f"cannot reach the scheduler at {quiet}: no answer in 2 seconds"),
        ("an address without a port", ["--scheduler", "junk"], 30,
         "cannot reach the scheduler at junk: missing port number"),
        ("a port above 65535", ["--scheduler", "tcp://127.0.0.1:99999"], 30,
         "at tcp://127.0.0.1:99999: there is no port 99999"),
        ("a scheduler file that is missing", ["--scheduler-file", missing], 30,
         f"cannot read the scheduler file {shown(tavok_batch, missing, work)}: "
         "No such file or directory"),
        ("a scheduler file that is empty", ["--scheduler-file", scheduler_file("empty.json", "")], 30,
         "empty.json names no scheduler: it is empty"),
        ("a scheduler file that is a directory", ["--scheduler-file", folder], 30,
         f"cannot read the scheduler file {folder}: Is a directory"),
        ("a scheduler file that is a pipe no one writes", ["--scheduler-file", fifo], 30,
         f"the scheduler file {fifo} is not a regular file"),
        ("a scheduler file that is not JSON",
         ["--scheduler-file", scheduler_file("text.json", "tcp://127.0.0.1:8786\n")], 30,
         "text.json names no scheduler: it is not JSON"),
        ("a scheduler file without an address",
         ["--scheduler-file", scheduler_file("other.json", '{"id": "Scheduler-1"}')], 30,
         'other.json names no scheduler: it holds no "address"'),
        ("a scheduler file that names an address nothing listens on", ["--scheduler-file", dead], 30,
         f"cannot reach the scheduler at {nowhere} (named by the scheduler file {dead}): "
         "Connection refused"),
        ("a scheduler file that names an address that never answers",
         ["--scheduler-file", scheduler_file("quiet.json", json.dumps({"address": quiet}))], 2,
         f"cannot reach the scheduler at {quiet} (named by the scheduler file "
         f"{os.path.join(directory, 'quiet.json')}): no answer in 2 seconds"),
    ]
    if os.geteuid() == 0:
        print(f"skip  a scheduler file no one may read: root reads {locked} all the same", flush=True)
    else:
        rows.append(("a scheduler file no one may read", ["--scheduler-file", locked], 30,
                     f"cannot read the scheduler file {locked}: Permission denied"))
    outputs = [os.path.join(work, f"answers-unreached-{n}") for n in range(len(rows))]
    try:
        results = run_all([([*COMMAND, *where, "--timeout", str(seconds), "--output",
                             output, "--tavok-batch", tavok_batch, "--", inputs[0]], work)
                           for (_, where, seconds, _), output in zip(rows, outputs)])
    finally:
        silent.close()
    for (name, _, seconds, said), output, (rc, out, err, took) in zip(rows, outputs, results):
        err = err.decode(errors="surrogateescape")
        # The line says why it failed, no answer in --timeout among the
        # reasons; a command that hangs is killed, and has no status.
        expect(rc == 1 and one_line(err) and said in err and not leftovers(output),
               f"unreached: {name} fails in {took:.1f} s of --timeout {seconds} (status {rc}), "
               f"in one line, leaving nothing: {err.strip()}")


def test_names(work, tavok_batch):
    """An input is the name it is, named as tavok-batch names it: for a name
    that names no file, the command's line is tavok-batch's, byte for byte,
    after the program's name."""
    directory = os.path.join(work, "names")
    empty = os.path.join(work, "names-empty")
    os.mkdir(directory)
    os.mkdir(empty)
    with open(os.path.join(directory, "x1a.txt"), "wb") as f:  # what x[1]*?.txt would match
        f.write(b"0 10 10 0 5 15 15 5\n")
    nowhere = f"tcp://127.0.0.1:{free_port()}"
    rows = [
        ("a plain name", "missing.txt"),
        ("a name with a space and a quote", "it's here.txt"),
        ("a name with '::', which is no chain of URLs", "a::b.txt"),
        ("a name with the bytes of a pattern, which is no pattern", "x[1]*?.txt"),
        ("a name that looks like a URL of a scheme fsspec does not know", "nosuch://x.txt"),
        ("a name with control bytes", "tab\there\nand there.txt"),
        ("a name that is not UTF-8", os.fsdecode(b"\xff\xfe.txt")),
        ("a name that begins with '-'", "-dash.txt"),
        ("an empty name", ""),
        ("a file:// URL, which tavok-batch would take as a name", "file://missing.txt"),
    ]
    output = os.path.join(work, "answers-names")
    jobs = [([*COMMAND, "--scheduler", nowhere, "--output", output, "--", name],
             directory) for _, name in rows]
    jobs.append(([*COMMAND, "--scheduler", nowhere, "--output", output, "--glob",
                  "--", "none-*.txt"], directory))
    *results, globbed = run_all(jobs)
    for (what, name), (rc, out, err, took) in zip(rows, results):
        said = answers_of(tavok_batch, [name], cwd=empty).stderr
        want = PREFIX.encode() + said[len(b"tavok-batch: "):]
        expect(rc == 1 and err == want and one_line(err) and
               said.startswith(b"tavok-batch: cannot read"),
               f"names: {what} is named as tavok-batch names it, before connecting: {err!r}")
    rc, out, err, took = globbed
    expect(rc == 1 and err == PREFIX.encode() + b"'none-*.txt': no file matches it\n",
           f"names: a pattern that matches nothing, with --glob, is named: {err!r}")
    expect(not leftovers(output), "and no input that cannot be read leaves an output directory")


def test_answers(cluster, work, tavok_batch, inputs):
    # Inputs duplicated and reordered, named relative to the directory the
    # command runs in or not, and names that are neither patterns nor URLs.
    odd = os.path.join(work, "x[1]*?.txt")
    shutil.copy(inputs[1], odd)
    shutil.copy(inputs[2], os.path.join(work, "x1a.txt"))  # what the pattern would match
    shutil.copy(inputs[4], os.path.join(work, "a::b.txt"))
    os.mkdir(os.path.join(work, "nosuch:"))
    shutil.copy(inputs[6], os.path.join(work, "nosuch:", "x.txt"))
    names = ["pairs-2.txt", "x[1]*?.txt", inputs[0], "pairs-3.txt", "a::b.txt", "pairs-5.txt",
             "nosuch://x.txt", f"file://{inputs[7]}", "file://pairs-1.txt", "pairs-2.txt"]
    files = [inputs[2], odd, inputs[0], inputs[3], inputs[4], inputs[5], inputs[6], inputs[7],
             inputs[1], inputs[2]]
    want = answers_of(tavok_batch, files).stdout
    output = os.path.join(work, "answers")
    rc, out, err = command(cluster.address, output, names, tavok_batch, "--blocksize", "256KiB")
    expect(rc == 0, f"the job succeeds (status {rc}) {err.strip()[-300:]}")
    expect(rc == 0 and concatenated(output) == want,
           "the parts in name order are what one tavok-batch run gives, for inputs duplicated, "
           "reordered, relative, named like a pattern or a URL, and file:// URLs")
    records = want.count(b"\n")
    expect(out == f"{records} lines answered into {output}\n", f"it counts {records} lines: {out.strip()}")
    expect(rc == 0 and len(os.listdir(output)) > 100, "in many parts")
    expect(err == "", f"and says nothing on standard error when it is no terminal: {err[-200:]!r}")

    # A quoted glob, expanded in sorted order.
    output = os.path.join(work, "answers-glob")
    rc, out, err = command(cluster.address, output, [os.path.join(work, "pairs-*.txt")],
                           tavok_batch, "--glob", "--blocksize", "1MiB")
    expect(rc == 0 and concatenated(output) == answers_of(tavok_batch, sorted(inputs)).stdout,
           f"--glob 'pairs-*.txt' answers every file it matches, in order (status {rc}) {err.strip()[-200:]}")

    # One line, said as one; the scheduler named by its file, and
    # tavok-batch by a path relative to the directory the command runs in.
    one = os.path.join(work, "one.txt")
    with open(one, "wb") as f:
        f.write(b"0 10 10 0 5 15 15 5\n")
    output = os.path.join(work, "answers-one")
    rc, out, err = command(["--scheduler-file", cluster.file], output, [one],
                           os.path.relpath(tavok_batch, work))
    expect(rc == 0 and out == f"1 line answered into {output}\n" and concatenated(output) == b"25\n",
           f"one line is \"1 line\", with --scheduler-file and a relative --tavok-batch: "
           f"{out.strip()} {err.strip()[-200:]}")


def test_strict(cluster, work, tavok_batch, inputs):
    # The inputs as a user names them, from the directory they are in, one
    # by a name that tavok-batch quotes and one by a file:// URL, which a
    # local run names by its path.
    names = [os.path.basename(p) for p in inputs]
    names[1] = "it's pairs-1.txt"
    shutil.copy(inputs[1], os.path.join(work, names[1]))
    names[6] = "file://" + names[6]
    plain = [n[len("file://"):] if n.startswith("file://") else n for n in names]
    whole = answers_of(tavok_batch, plain, "--strict", cwd=work)
    empty = os.path.join(work, "strict-empty")
    os.mkdir(empty)
    given = {shown(tavok_batch, p, empty): shown(tavok_batch, n, empty) for p, n in zip(plain, names)}
    paths = {given[shown(tavok_batch, p, empty)]: os.path.join(work, p) for p in plain}
    output = os.path.join(work, "answers-strict")
    rc, out, err = command(cluster.address, output, names, tavok_batch, "--strict",
                           "--blocksize", "512KiB", cwd=work)
    expect(rc == 3 and concatenated(output) == whole.stdout,
           f"--strict answers the same and exits 3 (status {rc})")
    got = reports(err, paths)
    want = [(given.get(n, n), number, reason) for n, number, reason in
            reports(whole.stderr.decode(), {p: paths[given[p]] for p in given})]
    odd = {"'it'\\''s pairs-1.txt'", "'file://pairs-6.txt'"}
    expect(len(want) > 1000 and got == want and odd <= {n for n, _, _ in got},
           f"and its {len(got)} reports name the {len(want)} lines a local run names, in order, "
           f"and the inputs as given, quoted as tavok-batch quotes them ({', '.join(sorted(odd))})")

    # A file that tavok-batch cannot open itself: a member of a zip file,
    # streamed through fsspec, its reports named as the URL was given.
    archive = os.path.join(work, "pairs.zip")
    with zipfile.ZipFile(archive, "w") as z:
        z.write(inputs[0], "inner.txt")
    url = f"zip://inner.txt::{archive}"
    named = shown(tavok_batch, url, empty)
    output = os.path.join(work, "answers-zip")
    rc, out, err = command(cluster.address, output, [url], tavok_batch, "--strict",
                           "--blocksize", "300KiB")
    local = answers_of(tavok_batch, [inputs[0]], "--strict")
    expect(rc == 3 and concatenated(output) == local.stdout,
           f"a URL fsspec reads is streamed in ranges to the same answers (status {rc}) "
           f"{err.strip()[-200:]}")
    got = reports(err, {named: inputs[0]})
    want = [(named, number, reason) for _, number, reason in reports(local.stderr.decode(), {})]
    expect(len(want) > 1000 and got == want,
           f"and its {len(got)} reports name the URL and the {len(want)} lines a local run names")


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
    """A user's script, in a directory of its own, with the package imported
    from the build: the workers have never seen it."""
    user = os.path.join(work, "user")
    os.mkdir(user)
    program = script(os.path.join(user, "areas.py"), f"""
import sys
sys.path.insert(0, {PACKAGE[0]!r})
import dask.bag
from distributed import Client
import tavok.dask

with Client({cluster.address!r}, timeout=30) as client:
    bag = dask.bag.read_text({inputs!r}, encoding="latin-1", linedelimiter="\\n", blocksize=1 << 20)
    tavok.dask.answer_lines(bag, tavok_batch={tavok_batch!r}).to_textfiles(
        {os.path.join(user, "areas", "*.txt")!r}, encoding=None, last_endline=True)
    print(tavok.dask.run(None, {os.path.join(user, "run")!r}, {inputs!r}, client=client,
                         tavok_batch={tavok_batch!r}, blocksize=1 << 20))
    for bad in (["0 10 10 0\\n5 15 15 5"], [(0, 10, 10, 0, 5, 15, 15, 5)]):
        try:
            tavok.dask.answer_lines(dask.bag.from_sequence(bad), tavok_batch={tavok_batch!r}).compute()
            print("taken", bad)
        except (ValueError, TypeError) as e:
            print(type(e).__name__, e)
""")
    try:
        run = subprocess.run([sys.executable, program], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, cwd=user, env=USER_ENV, timeout=180)
    except subprocess.TimeoutExpired as e:
        run = subprocess.CompletedProcess(e.cmd, -1, e.stdout or b"", b"timed out")
    out = run.stdout.decode().splitlines()
    want = answers_of(tavok_batch, inputs).stdout
    areas = os.path.join(user, "areas")
    names = sorted(os.listdir(areas), key=lambda n: int(n.split(".")[0])) if os.path.isdir(areas) else []
    joined = b"".join(open(os.path.join(areas, n), "rb").read() for n in names)
    expect(run.returncode == 0 and joined == want,
           f"answer_lines(), written as its docstring says, gives the answers (status {run.returncode}) "
           f"{run.stderr.decode().strip()[-300:]}")
    expect(len(out) > 0 and out[0] == str(want.count(b"\n")) and
           concatenated(os.path.join(user, "run")) == want, "run(client=...) gives them too")
    expect(len(out) > 1 and out[1].startswith("ValueError tavok.dask.answer_lines: a line holds an LF"),
           f"an element with an LF inside is refused: {out[1:2]}")
    expect(len(out) > 2 and out[2].startswith("TypeError tavok.dask.answer_lines takes lines") and
           "to_bag" in out[2], f"a tuple, as to_bag gives, is refused: {out[2:3]}")


def readme_example():
    """The library's example in the Dask guide, docs/dask.md, as it stands
    there: its one Python block that calls answer_lines()."""
    with open(os.path.join(ROOT, "docs", "dask.md"), encoding="utf-8") as f:
        text = f.read()
    blocks = re.findall(r"^```python\n(.*?)^```$", text, re.S | re.M)
    found = [b for b in blocks if "tavok.dask.answer_lines(" in b]
    return found[0] if len(found) == 1 else None


def test_readme_example(cluster, work, tavok_batch, inputs):
    """The Dask guide's example, saved as a script and run as it says, with
    the package on PYTHONPATH, the cluster's address and tavok-batch, in a
    directory of pairs-*.txt."""
    example = readme_example()
    expect(example is not None, "the Dask guide has one example that calls answer_lines()")
    if example is None:
        return
    user = os.path.join(work, "readme")
    os.mkdir(user)
    mine = [inputs[0], inputs[3], inputs[5]]  # no final LF, and an empty file
    for n, path in enumerate(mine):
        shutil.copy(path, os.path.join(user, f"pairs-{n}.txt"))
    script(os.path.join(user, "areas.py"), example)
    try:
        run = subprocess.run([sys.executable, "areas.py", cluster.address, tavok_batch],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=user, env=USER_ENV,
                             timeout=180)
    except subprocess.TimeoutExpired as e:
        run = subprocess.CompletedProcess(e.cmd, -1, e.stdout or b"", b"timed out")
    areas = os.path.join(user, "areas")
    joined = concatenated(areas) if os.path.isdir(areas) else b""
    expect(run.returncode == 0 and joined == answers_of(tavok_batch, mine).stdout and
           len(os.listdir(areas)) > 1,
           f"the Dask guide's example, run as a script, answers pairs-*.txt into areas/*.txt, "
           f"in name order (status {run.returncode}) {run.stderr.decode().strip()[-300:]}")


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
    test_usage(work, tavok_batch, inputs)
    test_unreachable(work, tavok_batch, inputs)
    test_names(work, tavok_batch)
    hold = os.path.join(work, "held-rename")
    cluster = Cluster(work, 8, hold=hold)
    try:
        test_answers(cluster, work, tavok_batch, inputs)
        test_kill_inside_rename(cluster, work, tavok_batch, inputs, hold)
        test_strict(cluster, work, tavok_batch, inputs)
        test_failures(cluster, work, tavok_batch, inputs)
        test_library(cluster, work, tavok_batch, inputs)
        test_readme_example(cluster, work, tavok_batch, inputs)
    finally:
        cluster.stop()
    test_scheduler_killed(work, tavok_batch, inputs)


PACKAGE = []  # the directory the package is imported from, once known


def prepare(package):
    """A work directory of the test's own, which the caller removes, with
    a HOME in it for every process started; and the package built in
    `package` put first on the command's PYTHONPATH."""
    PACKAGE[:] = [os.path.abspath(package)]
    USER_ENV["PYTHONPATH"] = os.pathsep.join(PACKAGE + [p for p in [ENV.get("PYTHONPATH")] if p])
    # The checks compare messages that name files in the work directory, as
    # the user would type them; a TMPDIR whose name tavok-batch quotes (a
    # space in it) would change every one, so such a one is passed by.
    base = tempfile.gettempdir()
    if re.search(r"[^A-Za-z0-9%+,./@_-]", base):
        base = "/tmp"
    work = tempfile.mkdtemp(prefix="tavok-dask-", dir=base)
    ENV["HOME"] = USER_ENV["HOME"] = os.path.join(work, "home")
    os.mkdir(ENV["HOME"])
    return work


def distributed_missing():
    """Whether to skip: the status to exit with when Dask's distributed
    package is missing, else None."""
    try:
        import distributed  # noqa: F401
    except ImportError:
        if os.environ.get("TAVOK_DASK_REQUIRED"):
            print("failed: Dask's distributed package is missing, and TAVOK_DASK_REQUIRED is set")
            return 1
        print("skipped: Dask's distributed package is missing (Debian: python3-distributed)")
        return 77
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavok-batch", required=True)
    parser.add_argument("--package", required=True, help="the build's python directory")
    args = parser.parse_args()
    status = distributed_missing()
    if status is not None:
        return status
    tavok_batch = os.path.abspath(args.tavok_batch)
    work = prepare(args.package)
    try:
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
