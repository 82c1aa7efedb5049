"""The task a worker runs for the Dask command: tavok-batch on one range of
one input, its answers written into the range's part. The workers need
nothing of tavok's but tavok-batch: this module, and the ones it takes its
names from, are sent to them with each task (see cluster.ship)."""

import os
import re
import shutil
import subprocess
import uuid

from .messages import TavokBatchFailed, quoted, reason
from .ranges import CHUNK, line_starts, pieces


def _url_pieces(fs, path, start, end):
    """pieces() of a file of fsspec's, opened for as long as they are read."""
    with fs.open(path, "rb") as f:
        yield from pieces(f, start, end)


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
                    for _, piece in _url_pieces(fs, path, start, end):
                        p.stdin.write(piece)
                    p.stdin.close()
                except BrokenPipeError:
                    pass
                finally:
                    status = p.wait()
        except OSError as e:
            raise TavokBatchFailed(f"{where}: cannot run {tavok_batch}: {reason(e)}") from None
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
                     line_starts(_url_pieces(fs, path, start, end)) if start > 0 else None)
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
