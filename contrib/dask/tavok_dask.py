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

An INPUT is taken as the name it is: `x[1].txt` and `a::b.txt` are those
files, and a relative name is taken from the directory the command runs in,
which the workers must see too. With --glob each INPUT is a pattern instead,
expanded in sorted order; one that matches nothing is an error. An INPUT is
a URL only when it begins with SCHEME:// for a scheme that fsspec knows;
file:// names a local file, and any other (such as s3://..., or
zip://inner.txt::archive.zip) is read by the worker through fsspec and
streamed into tavok-batch in pieces of a MiB. Messages and --strict reports
name each INPUT as it was given, quoted as tavok-batch quotes a name.

DIR must not exist. The parts are written into a hidden directory beside it,
each first under a hidden name that `part-*` does not match and then renamed.
Only when every range has been answered, and exactly the parts expected are
there, each of the size its task wrote, is the directory renamed to DIR. On
any failure, SIGINT or SIGTERM the tasks are cancelled and the hidden
directory is renamed away and removed: a job that fails leaves nothing
behind, and a worker that dies costs only the time to answer its ranges
again. The command then prints one line that says what failed and exits
with status 1 (130 after SIGINT, 143 after SIGTERM); 2 is a usage error,
and with --strict, 3 says that tavok-batch reported a line. However the
scheduler is named, the command gives up reaching it --timeout seconds
after it starts.

As a library, for users who hold their pairs in a Dask bag already, from
the `if __name__ == "__main__":` block of a script that has made a
distributed.Client of their cluster:

    import tavok_dask
    areas = tavok_dask.areas(bag, tavok_batch="/usr/bin/tavok-batch")
    areas.to_textfiles("out/*.txt", name_function="{:06d}".format,
                       encoding=None, last_endline=True)

or, on files, with that client:

    tavok_dask.run(None, "answers", ["pairs.txt"], client=client)

The module ships itself to the workers, which need not have it.
"""

import argparse
import errno
import glob as globbing
import json
import math
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import threading
import time
import uuid

# The version of tavok this comes with: the cluster test checks that the
# tavok-batch it tests says the same.
VERSION = "1.2.0"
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


# ---- Names, as messages show them.

_PLAIN = frozenset(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789%+,-./@_")


def quoted(name):
    """A file's name as messages show it, quoted as tavok-batch quotes it
    (as GNU tools do): as it is when every byte is plain, otherwise in
    single quotes, with a quote written '\\'' and each control byte written
    outside the quotes as $'\\n' or $'\\ooo'. So no name can split a message
    or pass for part of it; a ':' is quoted too, since it would run into the
    line number of a report."""
    data = os.fsencode(name)
    if data and all(c in _PLAIN or c >= 0x80 for c in data):
        return os.fsdecode(data)
    q = bytearray()
    inside = False  # within single quotes
    for c in data:
        control = c < 0x20 or c == 0x7F
        if inside == (control or c == 0x27):
            q += b"'"
            inside = not inside
        if c == 0x27:
            q += b"\\'"
        elif control:
            q += b"$'\\" + (b"abtnvfr"[c - 7:c - 6] if 7 <= c <= 13 else b"%03o" % c) + b"'"
        else:
            q.append(c)
    if inside or not q:
        q += b"'" if inside else b"''"
    return os.fsdecode(bytes(q))


def _line(text):
    """`text` on one line: a message must not be split by what it quotes."""
    return " ".join(str(text).split())


def _reason(e):
    """Why an error happened, in the words of the system where it has some."""
    if isinstance(e, OSError) and e.strerror:
        return e.strerror
    return _line(e) or type(e).__name__


# ---- Inputs: what they name, how large they are, and how they are cut.

class Source(tuple):
    """One INPUT: (shown, path, fs, cwd): the name the user gave it; a local
    path that tavok-batch opens itself, with fs None, or a path in fs, a
    file system of fsspec's; and for a relative local path, the directory it
    is relative to, else None. A plain tuple to the workers, which may not
    have this module."""

    def __new__(cls, shown, path, fs=None, cwd=None):
        return tuple.__new__(cls, (shown, path, fs, cwd))


def size_of(source):
    shown, path, fs, _ = source
    if fs is not None:
        try:
            size = fs.size(path)
        except Exception as e:
            raise Failed(f"cannot read {quoted(shown)}: {_reason(e)}") from None
        if size is None:
            raise Failed(f"cannot tell the size of {quoted(shown)}, and so cannot cut it into ranges")
        return size
    try:
        st = os.stat(path)
    except OSError as e:
        raise Failed(f"cannot read {quoted(shown)}: {_reason(e)}") from None
    if not stat.S_ISREG(st.st_mode):
        raise Failed(f"{quoted(shown)} is not a regular file, and so cannot be cut into ranges")
    return st.st_size


_SCHEME = re.compile(r"([A-Za-z][A-Za-z0-9+.-]*)://")


def url_scheme(name):
    """The scheme of `name` when it is a URL: when it begins with SCHEME://
    for a scheme fsspec knows. Any other name is a local file's."""
    m = _SCHEME.match(name)
    if m is None:
        return None
    import fsspec
    known = set(fsspec.available_protocols()) | set(fsspec.registry)
    return m.group(1) if m.group(1) in known else None


class Misused(Failed):
    """A usage error found past the options."""


def sources(inputs, glob=False):
    """The Sources the INPUTs name, in order: each taken literally, or with
    `glob`, expanded as a pattern in sorted order."""
    found = []
    cwd = None
    for name in inputs:
        scheme = url_scheme(name)
        if scheme in (None, "file"):
            prefix = "" if scheme is None else "file://"
            local = name[len(prefix):]
            if local == "-" and not glob:
                raise Misused("'-' would be standard input, which cannot be cut into ranges; "
                              "a file named - is ./-")
            paths = sorted(globbing.glob(local)) if glob else [local]
            if glob and not paths:
                raise Failed(f"{quoted(name)}: no file matches it")
            for p in paths:
                if p == "-":
                    p = "./-"
                if cwd is None and not os.path.isabs(p):
                    try:
                        cwd = os.getcwd()
                    except OSError as e:
                        raise Failed(f"cannot tell the directory {quoted(name)} is relative to: "
                                     f"{_reason(e)}") from None
                found.append(Source(name if not glob else prefix + p, p, None,
                                    None if os.path.isabs(p) else cwd))
            continue
        import fsspec
        try:
            fs, path = fsspec.core.url_to_fs(name)
            paths = sorted(fs.glob(path)) if glob else [path]
        except Exception as e:
            raise Failed(f"cannot read {quoted(name)}: {_reason(e)}") from None
        if glob and not paths:
            raise Failed(f"{quoted(name)}: no file matches it")
        chain = name[name.index("::"):] if "::" in name else ""
        found += [Source(name if not glob else fs.unstrip_protocol(p) + chain, p, fs)
                  for p in paths]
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

def _pieces(fs, path, start, end):
    """The bytes of the lines of the file that begin in START..END, as
    tavok-batch --range takes them, in pieces, each with the offset of its
    first byte: a line begins at 0 or after an LF, and the last one is read
    to its LF or the file's end."""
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
                    yield at, rest[:lf + 1]
                    return
            yield at, rest
            at, rest = at + len(rest), b""


def _line_starts(pieces):
    """The offset where each line of the pieces begins, in order."""
    begins = True  # whether a line begins at the next byte
    for at, data in pieces:
        if begins and data:
            yield at
        lf = data.find(b"\n")
        while lf >= 0:
            if lf + 1 < len(data):
                yield at + lf + 1
            lf = data.find(b"\n", lf + 1)
        if data:
            begins = data.endswith(b"\n")


def _said(path, status):
    """tavok-batch's own line on why it failed: the last it wrote on
    standard error that is not the hint after a usage error."""
    with open(path, "rb") as f:
        lines = [l for l in f.read().decode("utf-8", "surrogateescape").splitlines()
                 if l.strip() and not l.startswith("Try '")]
    return lines[-1] if lines else f"tavok-batch exited with status {status}"


def _renamed(errors, reports, named, shown, starts=None):
    """Copies tavok-batch's reports from `errors` to `reports`, each report
    on the input it knew as `named` naming it `shown` instead. With
    `starts`, the offsets where the range's lines begin, a report by the
    number of a line of the range names it by that offset, as tavok-batch
    does on a range of a file that it reads itself."""
    old = os.fsencode(f"tavok-batch: {quoted(named)}:")
    new = os.fsencode(f"tavok-batch: {quoted(shown)}:")
    number = re.compile(rb"([0-9]+):")
    seen, offset = 0, None  # lines of the range passed in `starts`
    with open(errors, "rb") as f, open(reports, "wb") as out:
        for line in f:
            if line.startswith(old):
                rest = line[len(old):]
                m = number.match(rest)
                if starts is not None and m is not None:
                    wanted = int(m.group(1))
                    while seen < wanted:
                        offset = next(starts, None)
                        seen += 1
                    if offset is not None:
                        rest = b" line at byte %d:" % offset + rest[m.end():]
                line = new + rest
            out.write(line)


def answer_range(source, start, end, part, directory, tavok_batch, strict):
    """Answers the lines of `source` that begin in START..END (None for the
    file's end) into part `part` of `directory`, whole or not at all: the
    answers go to a hidden temporary, which is then renamed. A task that
    runs again, on another worker, writes it anew. With `strict`, the
    reports go to a hidden file beside the part, .part-N.reports, naming
    the input as the user did. Returns the number of lines and the part's
    size."""
    shown, path, fs, cwd = source
    where = f"{quoted(shown)}, bytes {start} to {'its end' if end is None else end}"
    if cwd is not None and not os.path.isdir(cwd):
        raise TavokBatchFailed(f"{where}: the worker has no directory {quoted(cwd)}, "
                               "which the name is relative to")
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
                run = subprocess.run(command + ["--range", span, "--", path], cwd=cwd,
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=err)
                status = run.returncode
            else:
                p = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=out, stderr=err)
                try:
                    for _, piece in _pieces(fs, path, start, end):
                        p.stdin.write(piece)
                    p.stdin.close()
                except BrokenPipeError:
                    pass
                finally:
                    status = p.wait()
        except OSError as e:
            raise TavokBatchFailed(f"{where}: cannot run {tavok_batch}: {_reason(e)}") from None
        size = os.fstat(out.fileno()).st_size
    if status not in (0, 3) or (status == 3 and not strict):
        said = _said(errors, status)
        if fs is None and path != shown:  # a file:// URL
            said = said.replace(quoted(path), quoted(shown), 1)
        raise TavokBatchFailed(f"{where}: {said}")
    lines = _count_lines(answers) if size > 0 else 0
    if strict:
        reports = os.path.join(directory, f".{part}.reports")
        if fs is not None:
            # Read from standard input, the lines are numbered from the
            # range's first.
            _renamed(errors, reports, "-", shown,
                     _line_starts(_pieces(fs, path, start, end)) if start > 0 else None)
            os.unlink(errors)
        elif path != shown:
            _renamed(errors, reports, path, shown)
            os.unlink(errors)
        else:
            os.replace(errors, reports)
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
    has no LF, and files joined end to end run two answers together. An
    empty partition's file then holds one empty line: read_text with a
    blocksize makes no partition of an empty file."""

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


def _scheduler_address(scheduler_file, deadline):
    """The address the scheduler's file holds. It is read as it is, without
    waiting for it to appear or blocking on a pipe; one that is empty or cut
    short is read again for a moment, as dask-scheduler may be writing it."""
    shown = quoted(scheduler_file)
    for attempt in range(10):
        try:
            fd = os.open(scheduler_file, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError as e:
            raise Failed(f"cannot read the scheduler file {shown}: {_reason(e)}") from None
        try:
            mode = os.fstat(fd).st_mode
            if stat.S_ISDIR(mode):
                raise Failed(f"cannot read the scheduler file {shown}: {os.strerror(errno.EISDIR)}")
            if not stat.S_ISREG(mode):
                raise Failed(f"the scheduler file {shown} is not a regular file")
            data = os.read(fd, 1 << 20)
        except OSError as e:
            raise Failed(f"cannot read the scheduler file {shown}: {_reason(e)}") from None
        finally:
            os.close(fd)
        try:
            info = json.loads(data)
            break
        except ValueError as e:
            why = "it is empty" if not data.strip() else f"it is not JSON ({_line(e)})"
        if attempt == 9 or time.monotonic() + 0.02 > deadline:
            raise Failed(f"the scheduler file {shown} names no scheduler: {why}")
        time.sleep(0.02)
    address = info.get("address") if isinstance(info, dict) else None
    if not isinstance(address, str) or not address:
        raise Failed(f"the scheduler file {shown} names no scheduler: it holds no \"address\"")
    return address


def _probe(address, seconds):
    """Fails at once when nothing listens at a TCP address, which the
    client would try again and again until its timeout."""
    m = re.fullmatch(r"(?:(?:tcp|tls|ws|wss)://)?(?:\[([^\]]*)\]|([^/\[\]]*)):([0-9]+)", address)
    if m is None:
        return
    port = int(m.group(3))
    if port > 65535:
        raise ValueError(f"there is no port {port}: a port is at most 65535")
    socket.create_connection((m.group(1) or m.group(2), port), timeout=seconds).close()


def connect(scheduler=None, scheduler_file=None, timeout=10, deadline=None):
    """A client of the scheduler at `scheduler`, or the one `scheduler_file`
    names, and its address; Failed, with the reason, unless it is reached
    within `timeout` seconds, or by `deadline` (of time.monotonic()) if
    given, however it is named and whatever the address is: a host name
    that is slow to resolve, or a port that takes the connection and never
    answers, is given up on time too."""
    from distributed import Client
    if deadline is None:
        deadline = time.monotonic() + timeout
    address = scheduler if scheduler_file is None else _scheduler_address(scheduler_file, deadline)
    via = "" if scheduler_file is None else f" (named by the scheduler file {quoted(scheduler_file)})"
    # The connection is made on a thread of its own, which is left behind
    # if it is late, and then closes the client it made, if any.
    lock = threading.Lock()
    outcome = {}

    def reach():
        try:
            _probe(address, max(0.001, deadline - time.monotonic()))
            # distributed's own timeout is longer than ours, so that the
            # failure to answer in time is said here, in our words.
            client = Client(address, timeout=max(0.001, deadline - time.monotonic()) + 1)
        except BaseException as e:
            outcome["error"] = e
            return
        with lock:
            late = outcome.setdefault("client", client) is not client
        if late:
            client.close()

    thread = threading.Thread(target=reach, name="tavok_dask connect", daemon=True)
    thread.start()
    thread.join(max(0.0, deadline - time.monotonic()))
    with lock:
        client = outcome.setdefault("client", None)
    if client is not None:
        return client, address
    if "error" in outcome:
        raise Failed(f"cannot reach the scheduler at {address}{via}: {_reason(outcome['error'])}")
    raise Failed(f"cannot reach the scheduler at {address}{via}: no answer in {timeout:g} "
                 f"second{'' if timeout == 1 else 's'}")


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
    """distributed's progress bar, on standard error, which the line that
    ends the job replaces."""

    def __init__(self, total, shown):
        self.total, self.done, self.shown = total, 0, shown

    def step(self):
        self.done += 1
        if self.shown:
            width = 40
            filled = width * self.done // max(self.total, 1)
            sys.stderr.write(f"\r{PROGRAM}: [{'#' * filled:<{width}}] | "
                             f"{100 * self.done // max(self.total, 1)}% Completed | "
                             f"{self.done} of {self.total} parts")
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
                 strict=False, timeout=10, progress=False, reports=None, deadline=None):
    """What run() does, returning the number of lines and whether --strict
    reported any. The scheduler is given up `timeout` seconds after the
    connection begins, or at `deadline`, of time.monotonic(), if given."""
    if blocksize <= 0:
        raise Failed("the block size must be at least one byte")
    shown = output
    output = os.path.abspath(output)
    parent = os.path.dirname(shown) or "."
    if os.path.lexists(output):
        raise Failed(f"{quoted(shown)} exists already")
    if not os.path.isdir(os.path.dirname(output)):
        raise Failed(f"{quoted(parent)} is not a directory")
    # tavok-batch runs in the directory of the inputs that are named
    # relative to it, where a name of it that is relative would be taken
    # from there too.
    if os.sep in tavok_batch:
        tavok_batch = os.path.abspath(tavok_batch)
    found = sources(inputs, glob)
    sizes = [size_of(s) for s in found]
    ranges = cut(sizes, blocksize)
    own = client is None
    where = scheduler or "the scheduler"
    if own:
        client, where = connect(scheduler, scheduler_file, timeout, deadline)
    hidden = _hidden(output, "partial")
    try:
        try:
            os.mkdir(hidden)
        except OSError as e:
            raise Failed(f"cannot write into {quoted(parent)}: {_reason(e)}") from None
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

PROGRAM = "tavok_dask"  # what begins each line the command writes on standard error


def _say(text):
    """Writes one line on standard error, the bytes of a name as they are."""
    text = str(text).replace("\r\n", " ").replace("\n", " ").replace("\r", " ")
    try:
        data = os.fsencode(f"{PROGRAM}: {text}\n")
    except UnicodeEncodeError:
        data = f"{PROGRAM}: {text}\n".encode("utf-8", "backslashreplace")
    sys.stderr.flush()
    sys.stderr.buffer.write(data)
    sys.stderr.buffer.flush()


def _quiet():
    """A failure is said in one line: distributed's and asyncio's own logs
    of lost connections and cancelled tasks would bury it, and a warning,
    such as that the client's Dask is not the workers', is said in one
    line too."""
    import logging
    import warnings
    logging.disable(logging.CRITICAL)
    warnings.showwarning = lambda message, category, *rest, **named: _say(
        f"warning: {_line(message)}")


class _Usage(Exception):
    pass


class _Parser(argparse.ArgumentParser):
    """argparse, its usage errors said in one line as the others are."""

    def error(self, message):
        raise _Usage(message)


class _Signalled(BaseException):
    def __init__(self, number):
        self.number = number


def _on_signal(number, frame):
    # The first signal stops the job; the cleanup it starts is not cut
    # short by another.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    raise _Signalled(number)


def _parser():
    parser = _Parser(
        prog="tavok_dask.py",
        description="Answer pairs of rectangles with tavok-batch on a Dask cluster: each INPUT "
                    "is cut into byte ranges, each answered by tavok-batch on a worker into "
                    "its part of DIR.",
        epilog="The INPUTs, DIR and tavok-batch must be on storage that every worker sees at "
               "the same path. An INPUT is a file's name, taken as it is, or a URL: one that "
               "begins with SCHEME:// for a scheme fsspec knows. Exit status: 0; 1 if the job "
               "failed; 2 for a usage error; 3 if --strict reported a line; 130 or 143 after "
               "SIGINT or SIGTERM.")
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
                        help="how long to try to reach the scheduler, counted from the start "
                             "(default 10)")
    parser.add_argument("--version", action="version", version=f"{PROGRAM} (tavok) {VERSION}",
                        help="output version information and exit")
    parser.add_argument("inputs", nargs="+", metavar="INPUT")
    return parser


def main(argv=None):
    started = time.monotonic()
    try:
        args = _parser().parse_args(argv)
        try:
            blocksize = parse_size(args.blocksize)
        except ValueError as e:
            raise _Usage(f"--blocksize: {e}") from None
        if not (args.timeout > 0 and math.isfinite(args.timeout)):
            raise _Usage("--timeout: give a number of seconds above 0")
    except _Usage as e:
        _say(f"{_line(e)}; try 'tavok_dask.py --help'")
        return 2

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
            timeout=args.timeout, progress=sys.stderr.isatty(),
            # The time to load Dask and check the inputs counts too: the
            # command gives up --timeout seconds after it starts.
            deadline=started + args.timeout)
    except _Signalled as s:
        name = "interrupted" if s.number == signal.SIGINT else "terminated"
        _say(f"{name}; nothing was written to {quoted(args.output)}")
        return 128 + s.number
    except Misused as e:
        _say(f"{e}; try 'tavok_dask.py --help'")
        return 2
    except Failed as e:
        _say(e)
        return 1
    except Exception as e:  # the scheduler lost, or a worker's error rebuilt here
        _say(f"{type(e).__name__}: {_line(e)}")
        return 1
    sys.stdout.buffer.write(os.fsencode(
        f"{lines} line{'' if lines == 1 else 's'} answered into {quoted(args.output)}\n"))
    return 3 if reported else 0


_shipped()

if __name__ == "__main__":
    status = main()
    sys.stdout.flush()
    sys.stderr.flush()
    # Past this point only the client's shutdown would speak, and it has
    # nothing to tell a user.
    os._exit(status)
