"""The Dask command's job: each input cut into byte ranges, each range
answered by tavok-batch on a worker into its part of a hidden directory,
which is renamed to the output directory only when every part is there,
and removed on any failure."""

import os
import re
import shutil
import sys
import uuid

from .cluster import connect, ship
from .inputs import size_of, sources
from .messages import Failed, TavokBatchFailed, reason, quoted
from .ranges import DEFAULT_BLOCKSIZE, cut
from .task import answer_range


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
    ends the job replaces; `prefix` begins it, as every line of the
    command, and with None there is no bar."""

    def __init__(self, total, prefix):
        self.total, self.done, self.prefix = total, 0, prefix

    def step(self):
        self.done += 1
        if self.prefix is not None:
            width = 40
            filled = width * self.done // max(self.total, 1)
            sys.stderr.write(f"\r{self.prefix}: [{'#' * filled:<{width}}] | "
                             f"{100 * self.done // max(self.total, 1)}% Completed | "
                             f"{self.done} of {self.total} parts")
            sys.stderr.flush()

    def end(self):
        if self.prefix is not None:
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
    ship()
    futures = client.map(answer_range, [tuple(found[k]) for k, _, _ in ranges],
                         [start for _, start, _ in ranges], [end for _, _, end in ranges], parts,
                         [hidden] * n, [tavok_batch] * n, [strict] * n,
                         key=[f"tavok-{p}-{uuid.uuid4().hex}" for p in parts], pure=False)
    bar = _Progress(n, progress if isinstance(progress, str) else "tavok.dask" if progress else None)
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
    connection begins, or at `deadline`, of time.monotonic(), if given.
    `progress` true draws a bar on standard error, its line begun by
    `progress` itself where that is a str."""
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
            raise Failed(f"cannot write into {quoted(parent)}: {reason(e)}") from None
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
