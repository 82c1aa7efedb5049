"""tavok-batch on the lines of a Dask bag: each partition answered by one
tavok-batch process on the worker that holds it, which needs nothing of
tavok's but tavok-batch."""

import subprocess

from .messages import TavokBatchFailed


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
            f"tavok.dask.answer_lines takes lines, bytes or str, not {type(line).__name__}: for "
            "a dataframe, make each row one line of its eight numbers first, e.g. "
            "df.astype(str).apply(' '.join, axis=1, meta=(None, 'object')).to_bag()")
    if b"\n" in line[:-1]:
        raise ValueError(f"tavok.dask.answer_lines: a line holds an LF before its end: {bytes(line[:60])!r}")
    return line if line.endswith(b"\n") else bytes(line) + b"\n"


def answer_lines(bag, tavok_batch="tavok-batch"):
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

    from .cluster import ship

    ship()
    return bag.map_partitions(partition)
