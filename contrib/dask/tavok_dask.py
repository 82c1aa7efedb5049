#!/usr/bin/env python3
"""tavok-batch on a Dask cluster, for more pairs than one machine answers
in good time.

As a command:

    tavok_dask.py --scheduler ADDRESS --output DIR [OPTION]... INPUT...

cuts each INPUT into byte ranges of --blocksize bytes and has the workers
run `tavok-batch --range START:END INPUT` on each, its standard output going
straight to the range's part, DIR/part-N (zero-padded, so that name order is
range order). tavok-batch answers the lines that begin in its range, so the
parts, concatenated in name order, are byte for byte what
`tavok-batch INPUT...` gives, wherever the cuts fall. No byte of the pairs
or of the answers passes through Python or the scheduler: each worker reads
its range of the file itself. So the INPUTs, DIR and tavok-batch must be on
storage that every worker sees at the same path.

An INPUT is taken as the name it is: `x[1].txt` is that file. With --glob
each INPUT is a pattern instead, expanded in sorted order; one that matches
nothing is an error. An INPUT that is a URL of another kind than a local
file (anything fsspec reads, such as s3://...) is read by the worker through
fsspec and streamed into tavok-batch in pieces of a MiB.

DIR must not exist. The parts are written into a hidden directory beside it,
each first under a hidden name that `part-*` does not match and then renamed.
Only when every range has been answered, and exactly the parts expected are
there, each of the size its task wrote, is the directory renamed to DIR. On
any failure, SIGINT or SIGTERM the tasks are cancelled and the hidden
directory is renamed away and removed: a job that fails leaves nothing
behind, and a worker that dies costs only the time to answer its ranges
again. The command then prints one line that says what failed and exits
with status 1 (130 after SIGINT, 143 after SIGTERM); 2 is a usage error,
and with --strict, 3 says that tavok-batch reported a line.

As a library, for users who hold their pairs in a Dask bag already:

    import tavok_dask
    areas = tavok_dask.areas(bag)      # a bag of answers, one per line
    areas.to_textfiles("out/*.txt", encoding=None, last_endline=True)

or, on files, with a client of their own:

    tavok_dask.run(None, "answers", ["pairs.txt"], client=client)

The module ships itself to the workers, which need not have it.
"""

import argparse
import errno
import glob as globbing
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import uuid

DEFAULT_BLOCKSIZE = 64 << 20
CHUNK = 1 << 20  # the piece in which a URL's range is streamed


class TavokBatchFailed(RuntimeError):
    """tavok-batch could not be run on a range, or said it failed."""


class Failed(RuntimeError):
    """The job cannot be done; the message says why, in one line."""


# The size of a block, as users write sizes: 1048576, 64KiB, 64MiB, 1G. A
# K, M, G or T alone, or followed by iB, is a power of 1024; followed by B, a
# power of 1000.
_UNITS = {"": 1, "B": 1}
for _n, _letter in enumerate("KMGT", 1):
    _UNITS.update({_letter: 1024 ** _n, _letter + "iB": 1024 ** _n, _letter + "B": 1000 ** _n})


def parse_size(text):
    """The number of bytes `text` says, a whole number above 0; ValueError
    with a message for anything else."""
    m = re.fullmatch(r"([0-9]+)([KMGT]i?B?|B)?", text.strip().replace("k", "K"))
    if m is None or m.group(2) is not None and m.group(2) not in _UNITS:
        raise ValueError(f"invalid size {text!r}: give bytes, as 1048576, 64KiB, 64MiB or 1G")
    size = int(m.group(1)) * _UNITS[m.group(2) or ""]
    if size <= 0:
        raise ValueError(f"invalid size {text!r}: a block must hold at least one byte")
    return size


# ---- Inputs: what they name, how large they are, and how they are cut.

class Source(tuple):
    """One INPUT: (shown, path, fs): the name the user gave it, and a local
    path that tavok-batch opens itself, with fs None, or a path in fs, a
    file system of fsspec's. A plain tuple to the workers, which may not
    have this module."""

    def __new__(cls, shown, path, fs=None):
        return tuple.__new__(cls, (shown, path, fs))


def size_of(source):
    shown, path, fs = source
    if fs is not None:
        return fs.size(path)
    st = os.stat(path)
    if not (st.st_mode & 0o170000 == 0o100000):
        raise Failed(f"{shown} is not a regular file, and so cannot be cut into ranges")
    return st.st_size


def _is_url(name):
    return "://" in name or "::" in name


def _local(name):
    return name[len("file://"):] if name.startswith("file://") and "::" not in name else None


def sources(inputs, glob=False):
    """The Sources the INPUTs name, in order: each taken literally, or with
    `glob`, expanded as a pattern in sorted order."""
    found = []
    for name in inputs:
        local = _local(name) if _is_url(name) else name
        if local is not None:
            paths = sorted(globbing.glob(local)) if glob else [local]
            if glob and not paths:
                raise Failed(f"{name}: no file matches it")
            found += [Source(name if not glob else p, os.path.abspath(p)) for p in paths]
            continue
        import fsspec
        fs, path = fsspec.core.url_to_fs(name)
        paths = sorted(fs.glob(path)) if glob else [path]
        if glob and not paths:
            raise Failed(f"{name}: no file matches it")
        found += [Source(name if not glob else p, p, fs) for p in paths]
    return found


def cut(sizes, blocksize):
    """The ranges (index of the source, START, END) that cut each source of
    the given size into blocks; the last of a file is left open at its end,
    so that it takes every line that begins in it. An empty file has none."""
    ranges = []
    for k, size in enumerate(sizes):
        for start in range(0, size, blocksize):
            end = start + blocksize if start + blocksize < size else None
            ranges.append((k, start, end))
    return ranges


# ---- The task, run on a worker.

def _stream_range(fs, path, start, end, sink):
    """Writes to `sink` the bytes of the lines of the file that begin in
    START..END, as tavok-batch --range takes them: a line begins at 0 or
    after an LF, and the last one is read to its LF or the file's end."""
    with fs.open(path, "rb") as f:
        rest = b""
        at = start  # the offset of rest's first byte
        if start > 0:
            # The line that holds the byte before START belongs to the range
            # before, unless that byte is its LF.
            f.seek(start - 1)
            at = start - 1
            while True:
                rest = f.read(CHUNK)
                if not rest:
                    return
                lf = rest.find(b"\n")
                if lf >= 0:
                    at, rest = at + lf + 1, rest[lf + 1:]
                    break
                at += len(rest)
        if end is not None and at >= end:
            return
        # Up to the first LF at or after END - 1, the end of the last line
        # that begins before END.
        while True:
            if not rest:
                rest = f.read(CHUNK)
                if not rest:
                    return
            if end is not None and at + len(rest) > end - 1:
                lf = rest.find(b"\n", max(0, end - 1 - at))
                if lf >= 0:
                    sink(rest[:lf + 1])
                    return
            sink(rest)
            at, rest = at + len(rest), b""


def _said(path, status):
    """tavok-batch's own line on why it failed: the last it wrote on
    standard error that is not the hint after a usage error."""
    with open(path, "rb") as f:
        lines = [l for l in f.read().decode("utf-8", "replace").splitlines()
                 if l.strip() and not l.startswith("Try '")]
    return lines[-1] if lines else f"tavok-batch exited with status {status}"


def answer_range(source, start, end, part, directory, tavok_batch, strict):
    """Answers the lines of `source` that begin in START..END (None for the
    file's end) into part `part` of `directory`, whole or not at all: the
    answers go to a hidden temporary, which is then renamed. A task that
    runs again, on another worker, writes it anew. With `strict`, the
    reports go to a hidden file beside the part, .part-N.reports. Returns the
    number of lines and the part's size."""
    shown, path, fs = source
    where = f"{shown}, bytes {start} to {'its end' if end is None else end}"
    token = uuid.uuid4().hex
    answers = os.path.join(directory, f".{part}.{token}.tmp")
    errors = os.path.join(directory, f".{part}.{token}.err")
    # One thread for each task: the cluster's workers and their threads are
    # what runs the tasks side by side.
    command = [tavok_batch, "--jobs=1"] + (["--strict"] if strict else [])
    span = f"{start}:{'' if end is None else end}"
    with open(answers, "wb") as out, open(errors, "wb") as err:
        try:
            if fs is None:
                run = subprocess.run(command + ["--range", span, "--", path],
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=err)
                status = run.returncode
            else:
                p = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=out, stderr=err)
                try:
                    _stream_range(fs, path, start, end, p.stdin.write)
                    p.stdin.close()
                except BrokenPipeError:
                    pass
                finally:
                    status = p.wait()
        except OSError as e:
            raise TavokBatchFailed(f"{where}: cannot run {tavok_batch}: {e.strerror or e}") from None
        size = os.fstat(out.fileno()).st_size
    if status not in (0, 3) or (status == 3 and not strict):
        raise TavokBatchFailed(f"{where}: {_said(errors, status)}")
    lines = _count_lines(answers) if size > 0 else 0
    if strict:
        os.replace(errors, os.path.join(directory, f".{part}.reports"))
    else:
        os.unlink(errors)
    os.replace(answers, os.path.join(directory, part))
    return lines, size


def _count_lines(path):
    """The number of LFs in the file: by wc, which counts them several
    times faster than Python can, where the worker has it."""
    wc = shutil.which("wc")
    if wc is not None:
        with open(path, "rb") as f:
            counted = subprocess.run([wc, "-l"], stdin=f, stdout=subprocess.PIPE)
        if counted.returncode == 0 and counted.stdout.strip().isdigit():
            return int(counted.stdout)
    count = 0
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(CHUNK), b""):
            count += chunk.count(b"\n")
    return count


# ---- The library on a bag.

def answer_bytes(data, where, tavok_batch="tavok-batch"):
    """The answers, as bytes, of tavok-batch to `data`, lines of pairs;
    `where` names them in an error."""
    try:
        run = subprocess.run([tavok_batch, "--jobs=1"], input=data, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    except OSError as e:
        raise TavokBatchFailed(f"{where}: cannot run {tavok_batch}: {e.strerror or e}") from None
    if run.returncode != 0:
        said = run.stderr.decode("utf-8", "replace").strip().split("\n")
        raise TavokBatchFailed(f"{where}: {said[-1] or f'status {run.returncode}'}")
    return run.stdout


def _line_bytes(line):
    if isinstance(line, str):
        line = line.encode("latin-1")
    elif not isinstance(line, (bytes, bytearray)):
        raise TypeError(
            f"tavok_dask.areas takes lines, bytes or str, not {type(line).__name__}: for "
            "a dataframe, make each row one line of its eight numbers first, e.g. "
            "df.astype(str).apply(' '.join, axis=1, meta=(None, 'object')).to_bag()")
    if b"\n" in line[:-1]:
        raise ValueError(f"tavok_dask.areas: a line holds an LF before its end: {bytes(line[:60])!r}")
    return line if line.endswith(b"\n") else bytes(line) + b"\n"


def areas(bag, tavok_batch="tavok-batch"):
    """The bag of answers (bytes, the area's digits without an LF) to a bag
    of lines of pairs, each partition answered by one tavok-batch process on
    the worker that holds it; answer N of a partition answers its line N.

    A line may be bytes or str; a str is taken as Latin-1, which maps each
    character to the byte of the same value: give dask.bag.read_text
    encoding="latin-1" and linedelimiter="\\n", so that no byte is decoded and
    a lone CR does not end a line. A line's LF, if it has one, ends it; one
    anywhere else is an error, as is an element that is not a line (such as
    the tuples of dask.dataframe's to_bag).

    Write the answers with to_textfiles(..., encoding=None,
    last_endline=True): without last_endline the last answer of each file
    has no LF, and files joined end to end run two answers together."""

    def partition(lines):
        data = b"".join(_line_bytes(line) for line in lines)
        return answer_bytes(data, "a partition", tavok_batch).split(b"\n")[:-1]

    return bag.map_partitions(partition)


# ---- The client.

def _shipped():
    """Has the workers receive this module's code with each task, so that
    they need not have it: under another name than __main__, it would be
    sent by name, and a worker that cannot import it would fail."""
    if __name__ != "__main__":
        import cloudpickle
        cloudpickle.register_pickle_by_value(sys.modules[__name__])


def _probe(address, timeout):
    """Fails at once, naming the address and the reason, when nothing
    listens at a TCP address: the client itself would try until its
    timeout."""
    m = re.fullmatch(r"(?:tcp://)?\[?([^\]]*?)\]?:([0-9]+)", address)
    if m is None:
        return
    try:
        socket.create_connection((m.group(1), int(m.group(2))), timeout=timeout).close()
    except OSError as e:
        raise Failed(f"cannot reach the scheduler at {address}: {e.strerror or e}") from None


def connect(scheduler=None, scheduler_file=None, timeout=10):
    """A client of the scheduler at `scheduler`, or the one `scheduler_file`
    names, waiting `timeout` seconds at most."""
    from distributed import Client
    where = scheduler or f"the address in {scheduler_file}"
    if scheduler:
        _probe(scheduler, timeout)
    try:
        if scheduler_file:
            return Client(scheduler_file=scheduler_file, timeout=timeout), where
        return Client(scheduler, timeout=timeout), where
    except (OSError, TimeoutError, ValueError) as e:
        raise Failed(f"cannot connect to the scheduler at {where}: {e}") from None


def _hidden(output, what):
    parent, name = os.path.split(output)
    return os.path.join(parent, f".{name}.{uuid.uuid4().hex}.{what}")


def _remove(directory):
    """Renames the directory away first: a task still running elsewhere
    then finds no directory to write into, and cannot add to it while it
    is removed."""
    gone = re.sub(r"\.partial$", ".removing", directory)
    try:
        os.rename(directory, gone)
    except FileNotFoundError:
        return
    shutil.rmtree(gone, ignore_errors=True)


class _Progress:
    """distributed's progress bar, on standard error."""

    def __init__(self, total, shown):
        self.total, self.done, self.shown = total, 0, shown

    def step(self):
        self.done += 1
        if self.shown:
            width = 40
            filled = width * self.done // max(self.total, 1)
            sys.stderr.write(f"\r[{'#' * filled:<{width}}] | {100 * self.done // max(self.total, 1)}% "
                             f"Completed | {self.done} of {self.total} parts")
            sys.stderr.flush()

    def end(self):
        if self.shown:
            sys.stderr.write("\33[2K\r")
            sys.stderr.flush()


def _answer_all(client, where, ranges, found, hidden, tavok_batch, strict, progress):
    """Runs the tasks and returns their (lines, size) in part order; raises
    Failed, with the reason, when any task fails or the scheduler is lost."""
    from distributed import as_completed
    width = max(5, len(str(len(ranges))))
    parts = [f"part-{n:0{width}d}" for n in range(len(ranges))]
    # One message to the scheduler for all the tasks, and each result back
    # with the news that its task is done.
    n = len(ranges)
    futures = client.map(answer_range, [tuple(found[k]) for k, _, _ in ranges],
                         [start for _, start, _ in ranges], [end for _, _, end in ranges], parts,
                         [hidden] * n, [tavok_batch] * n, [strict] * n,
                         key=[f"tavok-{p}-{uuid.uuid4().hex}" for p in parts], pure=False)
    bar = _Progress(n, progress)
    results = {}
    try:
        for future, result in as_completed(futures, with_results=True, raise_errors=False):
            if future.status == "error":
                e = future.exception()
                raise Failed(str(e) if isinstance(e, (TavokBatchFailed, Failed)) or
                             type(e).__name__ == "TavokBatchFailed" else f"{type(e).__name__}: {e}")
            if future.status != "finished":
                raise Failed(f"lost the scheduler at {where}")
            results[future.key] = result
            bar.step()
        return parts, [results[f.key] for f in futures]
    except BaseException:
        if client.status == "running":
            try:
                client.cancel(futures, force=True)
            except Exception:
                pass
        raise
    finally:
        bar.end()


def _check(hidden, parts, results, strict, reports):
    """Leaves exactly the expected parts, each of the size its task wrote;
    copies the reports to `reports` in line order. Whether there were any."""
    expected = dict(zip(parts, results))
    reported = False
    for name in parts:
        if strict:
            path = os.path.join(hidden, f".{name}.reports")
            with open(path, "rb") as f:
                data = f.read(1)
                if data:
                    reported = True
                    reports.write(data)
                    shutil.copyfileobj(f, reports)
    for name in os.listdir(hidden):
        if name.startswith("."):  # a temporary a dead task left, or a report
            os.unlink(os.path.join(hidden, name))
        elif name not in expected:
            raise Failed(f"{hidden} holds {name}, which no range wrote")
    for name, (lines, size) in expected.items():
        path = os.path.join(hidden, name)
        if not os.path.exists(path):
            raise Failed(f"part {name} is missing from {hidden}")
        if os.path.getsize(path) != size:
            raise Failed(f"part {name} holds {os.path.getsize(path)} bytes, not the {size} written")
    return reported


def answer_files(output, inputs, client=None, scheduler=None, scheduler_file=None,
                 tavok_batch="tavok-batch", blocksize=DEFAULT_BLOCKSIZE, glob=False,
                 strict=False, timeout=10, progress=False, reports=None):
    """What run() does, returning the number of lines and whether --strict
    reported any."""
    if blocksize <= 0:
        raise Failed("the block size must be at least one byte")
    output = os.path.abspath(output)
    if os.path.lexists(output):
        raise Failed(f"{output} exists already")
    if not os.path.isdir(os.path.dirname(output)):
        raise Failed(f"{os.path.dirname(output)} is not a directory")
    found = sources(inputs, glob)
    try:
        sizes = [size_of(s) for s in found]
    except OSError as e:
        raise Failed(f"cannot read {e.filename}: {e.strerror}") from None
    ranges = cut(sizes, blocksize)
    own = client is None
    where = scheduler or "the scheduler"
    if own:
        client, where = connect(scheduler, scheduler_file, timeout)
    hidden = _hidden(output, "partial")
    try:
        os.mkdir(hidden)
        try:
            parts, results = _answer_all(client, where, ranges, found, hidden, tavok_batch,
                                         strict, progress)
            reported = _check(hidden, parts, results, strict,
                              reports if reports is not None else sys.stderr.buffer)
            os.rename(hidden, output)
        except BaseException:
            _remove(hidden)
            raise
    finally:
        if own:
            client.close()
    return sum(lines for lines, _ in results), reported


def run(scheduler, output, inputs, tavok_batch="tavok-batch", blocksize=DEFAULT_BLOCKSIZE,
        **options):
    """Answers every line of the inputs into the directory `output`, which
    must not exist, and returns how many lines there were. `scheduler` is
    the scheduler's address; or give client= a Client of your own.
    Options: scheduler_file, glob, strict (reports to reports=, a binary
    stream, by default standard error), timeout (seconds to connect) and
    progress (a bar on standard error)."""
    return answer_files(output, inputs, scheduler=scheduler, tavok_batch=tavok_batch,
                        blocksize=blocksize, **options)[0]


# ---- The command.

def _quiet():
    """A failure is said in one line: distributed's and asyncio's own logs
    of lost connections and cancelled tasks would bury it."""
    import logging
    logging.disable(logging.CRITICAL)


class _Signalled(BaseException):
    def __init__(self, number):
        self.number = number


def _on_signal(number, frame):
    # The first signal stops the job; the cleanup it starts is not cut
    # short by another.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    raise _Signalled(number)


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="tavok_dask.py",
        description="Answer pairs of rectangles with tavok-batch on a Dask cluster: each INPUT "
                    "is cut into byte ranges, each answered by tavok-batch on a worker into "
                    "its part of DIR.",
        epilog="The INPUTs, DIR and tavok-batch must be on storage that every worker sees at "
               "the same path. Exit status: 0; 1 if the job failed; 2 for a usage error; 3 if "
               "--strict reported a line; 130 or 143 after SIGINT or SIGTERM.")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="ADDRESS", help="the scheduler's address, tcp://HOST:PORT")
    where.add_argument("--scheduler-file", metavar="FILE", help="the scheduler's file, as dask-scheduler writes it")
    parser.add_argument("--output", required=True, metavar="DIR",
                        help="the directory for the answers, which must not exist")
    parser.add_argument("--tavok-batch", default="tavok-batch", metavar="PATH",
                        help="tavok-batch on the workers, best an absolute path (default: the one on their PATH)")
    parser.add_argument("--blocksize", default="64MiB", metavar="SIZE",
                        help="bytes of input to a range, and so to a part, as 1048576, 256KiB, 64MiB "
                             "or 1G (default 64MiB)")
    parser.add_argument("--glob", action="store_true",
                        help="take each INPUT as a pattern, expanded in sorted order")
    parser.add_argument("--strict", action="store_true",
                        help="run tavok-batch --strict, its reports on standard error in line order")
    parser.add_argument("--timeout", type=float, default=10, metavar="SECONDS",
                        help="how long to try to connect to the scheduler (default 10)")
    parser.add_argument("inputs", nargs="+", metavar="INPUT")
    args = parser.parse_args(argv)
    try:
        blocksize = parse_size(args.blocksize)
    except ValueError as e:
        parser.error(f"--blocksize: {e}")
    if not args.timeout > 0:
        parser.error("--timeout: give a number of seconds above 0")

    _quiet()
    # distributed looks for the code that submitted a job, to show it on its
    # dashboard: here that is this module, and the search costs a tenth of
    # a second.
    import dask
    ignored = dask.config.get("distributed.diagnostics.computations.ignore-modules", [])
    dask.config.set({"distributed.diagnostics.computations.ignore-modules":
                     list(ignored) + ["__main__", "tavok_dask"]})
    signal.signal(signal.SIGINT, _on_signal)
    signal.signal(signal.SIGTERM, _on_signal)
    try:
        lines, reported = answer_files(
            args.output, args.inputs, scheduler=args.scheduler, scheduler_file=args.scheduler_file,
            tavok_batch=args.tavok_batch, blocksize=blocksize, glob=args.glob, strict=args.strict,
            timeout=args.timeout, progress=sys.stderr.isatty())
    except _Signalled as s:
        name = "interrupted" if s.number == signal.SIGINT else "terminated"
        print(f"tavok_dask: {name}; nothing was written to {args.output}", file=sys.stderr)
        return 128 + s.number
    except Failed as e:
        print(f"tavok_dask: {e}", file=sys.stderr)
        return 1
    except Exception as e:  # the scheduler lost, or a worker's error rebuilt here
        print(f"tavok_dask: {type(e).__name__}: {e}", file=sys.stderr)
        return 1
    print(f"{lines} line{'' if lines == 1 else 's'} answered into {args.output}")
    return 3 if reported else 0


_shipped()

if __name__ == "__main__":
    status = main()
    sys.stdout.flush()
    sys.stderr.flush()
    # Past this point only the client's shutdown would speak, and it has
    # nothing to tell a user.
    os._exit(status)
