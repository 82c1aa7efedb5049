#!/usr/bin/env python3
"""tavok-batch on a Dask cluster, for pairs that one machine cannot hold.

As a command:

    python3 contrib/dask/tavok_dask.py --scheduler ADDRESS --output DIR INPUT...

reads the INPUTs (paths on storage that every worker sees, or any URL Dask
reads), cuts them into blocks of whole lines, pipes each block through one
tavok-batch process on the worker that reads it, and writes the answers of
block N to DIR/part-N (zero-padded, so that name order is block order).
Concatenating the parts in name order gives exactly the bytes that
`tavok-batch INPUT...` gives. It prints how many lines it answered. DIR
must not exist: the parts are written into a hidden directory beside it,
which is renamed to DIR only when every block has been answered, so a job
that fails leaves nothing that looks finished.

As a library, for users who already hold their pairs in a Dask bag:

    import tavok_dask
    areas = tavok_dask.areas(bag)            # a bag of area lines

Lines are bytes, not text: they may hold any byte, and are never decoded.
"""

import argparse
import os
import shutil
import subprocess
import sys
import uuid


class TavokBatchFailed(RuntimeError):
    """tavok-batch could not be run on a block, or said it failed."""


def answer_bytes(data, where, tavok_batch="tavok-batch"):
    """The answers, as bytes, of tavok-batch to `data`, the lines of one
    block; `where` names the block in an error."""
    try:
        run = subprocess.run([tavok_batch], input=data, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    except OSError as e:
        raise TavokBatchFailed(f"{where}: cannot run {tavok_batch}: {e}") from None
    if run.returncode != 0:
        said = run.stderr.decode("utf-8", "replace").strip().split("\n")
        line = said[0] or f"{tavok_batch} exited with status {run.returncode}"
        more = f" (and {len(said) - 1} more lines like it)" if len(said) > 1 else ""
        raise TavokBatchFailed(f"{where}: {line}{more}")
    return run.stdout


def areas(bag, tavok_batch="tavok-batch"):
    """The bag of area lines (bytes, without their LF) for a bag of lines,
    one partition to one tavok-batch process on the worker that holds it.

    A line may be bytes or str; a str is taken as Latin-1, which maps each
    character to the byte of the same value (give dask.bag.read_text
    encoding="latin-1" and linedelimiter="\\n", so that no byte is decoded and
    a lone CR does not end a line). A line's LF, if it has one, ends it."""

    def partition(lines):
        data = b"".join(line if isinstance(line, bytes) else line.encode("latin-1")
                        for line in _with_line_feeds(lines))
        return answer_bytes(data, "a partition", tavok_batch).split(b"\n")[:-1]

    return bag.map_partitions(partition)


def _with_line_feeds(lines):
    for line in lines:
        end = b"\n" if isinstance(line, bytes) else "\n"
        yield line if line.endswith(end) else line + end


def answer_block(block, where, name, directory, tavok_batch):
    """Answers one block and writes part `name` in `directory`, whole or not
    at all: a task that runs again, on another worker, writes it anew.
    Returns how many lines it answered."""
    answers = answer_bytes(block, f"{where} ({name})", tavok_batch)
    path = os.path.join(directory, name)
    partial = f"{path}.{uuid.uuid4().hex}.partial"
    with open(partial, "wb") as f:
        f.write(answers)
    os.replace(partial, path)
    return answers.count(b"\n")


def run(scheduler, output, inputs, tavok_batch="tavok-batch", blocksize=64 << 20):
    """Answers every line of the inputs into the directory `output`, and
    returns how many lines there were."""
    import dask
    from dask.bytes import read_bytes
    from distributed import Client

    output = os.path.abspath(output)
    if os.path.lexists(output):
        raise FileExistsError(f"{output} exists already")
    hidden = os.path.join(os.path.dirname(output), f".{os.path.basename(output)}.{uuid.uuid4().hex}")
    os.mkdir(hidden)
    try:
        with Client(scheduler) as client:
            # Blocks of whole lines: each ends just after an LF, or at the
            # end of its file, so no block boundary splits a line.
            _, files = read_bytes(inputs, delimiter=b"\n", blocksize=blocksize, sample=False)
            blocks = [(block, path) for path, file in zip(inputs, files) for block in file]
            width = max(5, len(str(len(blocks))))
            tasks = [dask.delayed(answer_block, pure=False)(
                         block, f"block {n}, of {path}", f"part-{n:0{width}d}", hidden, tavok_batch)
                     for n, (block, path) in enumerate(blocks)]
            counts = client.compute(tasks, sync=True)
        os.rename(hidden, output)
    except BaseException:
        shutil.rmtree(hidden, ignore_errors=True)
        raise
    return sum(counts)


def main():
    parser = argparse.ArgumentParser(
        description="Answer pairs of rectangles with tavok-batch on a Dask cluster.")
    parser.add_argument("--scheduler", required=True, help="the scheduler's address, tcp://HOST:PORT")
    parser.add_argument("--output", required=True, help="the directory for the answers; must not exist")
    parser.add_argument("--tavok-batch", default="tavok-batch",
                        help="tavok-batch on the workers (default: the one on their PATH)")
    parser.add_argument("--blocksize", type=int, default=64 << 20,
                        help="bytes of input to a block, and so to a part (default 64 MiB)")
    parser.add_argument("inputs", nargs="+", metavar="INPUT")
    args = parser.parse_args()
    try:
        total = run(args.scheduler, args.output, args.inputs, args.tavok_batch, args.blocksize)
    except Exception as e:  # a worker's exception arrives rebuilt, not as the class here
        print(f"tavok_dask: {e}", file=sys.stderr)
        return 1
    print(f"{total} lines answered into {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
