#!/usr/bin/env python3
"""Runs every shell example of README.md and docs/*.md as it stands there:

  examples_test.py SOURCE_DIR TAVOK PYTHON MODULE_DIR [RUNNER]

Each ```sh block runs in a fresh temporary directory holding a copy of
examples/, with TAVOK and the tavok-batch beside it first on
PATH, PYTHON as python3 and MODULE_DIR (the build's python/) on PYTHONPATH, in an
environment of its own. A block whose lines begin with "$ " is a
transcript: each command must give exactly the lines after it, standard
output and standard error together, and exit 0. Any other block is a
script, run by bash -e, which must exit 0. An HTML comment just before a
block says "not run: REASON" for one that builds or installs, or "needs:
MODULE" for one that needs a Python module; those are listed, not run,
as are those that need distributed where TAVOK_NO_DASK is set (a build
that runs no Dask test).
A block of any language after "file: NAME" is saved as NAME in the
directory of every later block of the same file.
A failure names the file, the line and the block.

Exits 77, which CTest counts as skipped, when the programs need a runner:
the examples run them by name from PATH.
"""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

SKIP = 77
FENCE = re.compile(r"^```(\S*)\s*$")
MARK = re.compile(r"^<!--\s*(not run|needs|file):\s*(.*?)\s*-->$")


def blocks(path):
    """Each fenced block's language, first line, text and the marks in the
    comments just before it."""
    lines = open(path, encoding="utf-8").read().split("\n")
    marks, i = [], 0
    while i < len(lines):
        line = lines[i]
        mark = MARK.match(line)
        fence = FENCE.match(line)
        if mark:
            marks.append((mark.group(1), mark.group(2)))
        elif fence:
            start, body = i + 1, []
            i += 1
            while i < len(lines) and lines[i] != "```":
                body.append(lines[i])
                i += 1
            yield fence.group(1), start, "\n".join(body) + "\n", marks
            marks = []
        elif not line.startswith("<!--"):
            marks = []
        i += 1


def transcript(text):
    """The commands of a transcript, each with the lines it must print."""
    steps = []
    for line in text.rstrip("\n").split("\n"):
        if line.startswith("$ "):
            steps.append((line[2:], []))
        else:
            steps[-1][1].append(line)
    return steps


def shell(argv, cwd, env):
    """argv's status and what it printed, stdout and stderr together, or
    None if it did not end within two minutes. It runs in a session of its
    own, and whatever it left running in the background when it ended, or
    failed, is killed with it: a block that fails half-way holds no pipe
    open."""
    p = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, start_new_session=True)
    chunks = []
    reader = threading.Thread(target=lambda: chunks.extend(iter(lambda: p.stdout.read(65536), b"")))
    reader.start()
    try:
        status = p.wait(timeout=120)
    except subprocess.TimeoutExpired:
        status = None
    try:
        os.killpg(p.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    p.wait()
    reader.join()
    p.stdout.close()
    return status, b"".join(chunks)


def run_block(source, env, text, saved):
    """None if the block ran as it says, else what went wrong."""
    with tempfile.TemporaryDirectory(prefix="tavok-example-") as work:
        shutil.copytree(os.path.join(source, "examples"), os.path.join(work, "examples"))
        for name, content in saved.items():
            with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                f.write(content)
        env = dict(env, HOME=work, TMPDIR=work)
        if text.startswith("$ "):
            for command, shown in transcript(text):
                status, out = shell(["bash", "-c", command], work, env)
                if status is None:
                    return f"$ {command}\ndid not end within 120 s"
                got = out.decode("utf-8", "replace").rstrip("\n").split("\n")
                want = shown or [""]
                if status != 0 or got != want:
                    return (f"$ {command}\nexited {status} and printed:\n" + "\n".join(got) +
                            "\nwhere the example shows:\n" + "\n".join(want))
            return None
        status, out = shell(["bash", "-e", "-c", text], work, env)
        if status is None:
            return "did not end within 120 s"
        if status != 0:
            return f"exited {status}; it printed:\n" + out.decode("utf-8", "replace")
        return None


def main():
    source, tavok, python, module = (os.path.abspath(a) for a in sys.argv[1:5])
    runner = sys.argv[5] if len(sys.argv) > 5 else ""
    if runner:
        print("skipped: the examples run the programs by name, without a runner")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="tavok-examples-bin-") as bin_dir:
        for program in ("tavok", "tavok-batch", "tavok-join"):
            os.symlink(os.path.join(os.path.dirname(tavok), program), os.path.join(bin_dir, program))
        os.symlink(python, os.path.join(bin_dir, "python3"))
        env = {"PATH": f"{bin_dir}:/usr/bin:/bin", "LC_ALL": "C",
               "PYTHONPATH": module}
        files = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
        failed, ran = [], 0
        for path in files:
            name = os.path.relpath(path, source)
            saved = {}
            for language, line, text, marks in blocks(path):
                saved.update((why, text) for kind, why in marks if kind == "file")
                if language != "sh":
                    continue
                reasons = [why for kind, why in marks if kind == "not run"]
                for kind, needed in marks:
                    if kind == "needs" and needed == "distributed" and os.environ.get("TAVOK_NO_DASK"):
                        reasons.append("this build runs no Dask test (TAVOK_DASK_TEST=OFF)")
                    elif kind == "needs" and subprocess.run(
                            [python, "-c", f"import {needed}"], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode != 0:
                        reasons.append(f"needs the Python module {needed}")
                if reasons:
                    print(f"not run: {name}:{line}: {'; '.join(reasons)}")
                    continue
                ran += 1
                wrong = run_block(source, env, text, saved)
                if wrong:
                    failed.append(f"{name}:{line}: the block\n{text}{wrong}")
    for f in failed:
        print(f"FAILED {f}\n")
    print(f"{ran - len(failed)} of {ran} shell examples ran as they say")
    return 1 if failed or not ran else 0


if __name__ == "__main__":
    sys.exit(main())
