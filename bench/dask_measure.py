"""Times the Dask command, python3 -m tavok.dask: on 2 GB of pairs in 16
files and on one file of 8 GB, from the page cache, the time of one local
tavok-batch process on one thread and of the command with 1, 2, 4 and 8
single-threaded workers on this machine (each the best of two runs), the time inside the cluster,
from the first task's start to the last one's end, and the fixed cost of a
job: the command on a file of one line.

The pairs are bench/pairs.cpp's, built here with c++. It needs about 10 GB
of free disk and as much free memory for the page cache. It runs the
cluster of the cluster test, python/tests/dask_cluster.py, by the Python
the package was built for, the package imported from the build:

  /usr/bin/python3 bench/dask_measure.py --tavok-batch build/tavok-batch --package build/python
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "python", "tests"))
sys.dont_write_bytecode = True

import dask_cluster  # noqa: E402


def make_inputs(work):
    generator = os.path.join(work, "pairs")
    subprocess.run(["c++", "-std=c++17", "-O2", os.path.join(ROOT, "bench", "pairs.cpp"),
                    "-o", generator], check=True)
    first = os.path.join(work, "pairs-00.txt")
    with open(first, "wb") as f:
        subprocess.run([generator, str(128 << 20)], stdout=f, check=True)
    files = [first]
    for n in range(1, 16):
        files.append(os.path.join(work, f"pairs-{n:02d}.txt"))
        shutil.copyfile(first, files[-1])
    big = os.path.join(work, "pairs-8G.txt")
    with open(big, "wb") as out:
        for _ in range(4):
            for name in files:
                with open(name, "rb") as f:
                    shutil.copyfileobj(f, out, 16 << 20)
    return files, [big]


def size(inputs):
    return sum(os.path.getsize(p) for p in inputs)


def best(times):
    return min(times)


def local(tavok_batch, inputs):
    times = []
    for _ in range(2):
        start = time.time()
        subprocess.run([tavok_batch, "--jobs=1"] + inputs, stdout=subprocess.DEVNULL, check=True)
        times.append(time.time() - start)
    return best(times)


def in_cluster(address, work, tavok_batch, inputs):
    """The span of the tasks, first start to last end, run from here."""
    import tavok.dask
    from distributed import Client, get_task_stream
    output = os.path.join(work, "measure-in-cluster")
    with Client(address, timeout=30) as client:
        with get_task_stream(client) as stream:
            tavok.dask.run(None, output, inputs, client=client, tavok_batch=tavok_batch)
    shutil.rmtree(output)
    spans = [s for task in stream.data for s in task["startstops"] if s["action"] == "compute"]
    return max(s["stop"] for s in spans) - min(s["start"] for s in spans)


def measure(work, tavok_batch, Cluster, command):
    print("writing 2 GB in 16 files and one file of 8 GB", flush=True)
    sets = dict(zip(("2 GB in 16 files", "8 GB in one file"), make_inputs(work)))
    one = os.path.join(work, "one.txt")
    with open(one, "wb") as f:
        f.write(b"0 10 10 0 5 15 15 5\n")
    rows = []
    base = {}
    for name, inputs in sets.items():
        base[name] = local(tavok_batch, inputs)
        rows.append((name, "one local tavok-batch --jobs 1", base[name], None, size(inputs)))
        print(rows[-1], flush=True)
    fixed = None
    for workers in (1, 2, 4, 8):
        cluster = Cluster(work, workers)
        try:
            for name, inputs in sets.items():
                times = []
                for run in range(2):
                    output = os.path.join(work, f"measure-{workers}-{run}")
                    start = time.time()
                    rc, out, err = command(cluster.address, output, inputs, tavok_batch)
                    times.append(time.time() - start)
                    assert rc == 0, err
                    shutil.rmtree(output)
                span = in_cluster(cluster.address, work, tavok_batch, inputs)
                rows.append((name, f"{workers} worker{'s' if workers > 1 else ''}", best(times), span,
                             size(inputs)))
                print(rows[-1], flush=True)
            if workers == 8:
                times = []
                for run in range(3):
                    output = os.path.join(work, f"measure-one-{run}")
                    start = time.time()
                    rc, out, err = command(cluster.address, output, [one], tavok_batch)
                    times.append(time.time() - start)
                    assert rc == 0, err
                fixed = best(times)
        finally:
            cluster.stop()

    print()
    print(f"on {os.cpu_count()} processors; 64 MiB ranges; each time the best of two runs")
    print()
    print("| input | run | seconds | GB/s | times one local process | "
          "in the cluster, first task to last | times one local process |")
    print("|---|---|---|---|---|---|---|")
    for name, what, seconds, span, nbytes in rows:
        speed = nbytes / seconds / 1e9
        ratio = base[name] / seconds
        inside = "" if span is None else f"{span:.2f} s | {base[name] / span:.2f}"
        print(f"| {name} | {what} | {seconds:.2f} | {speed:.2f} | {ratio:.2f} | "
              f"{inside or ' | '} |")
    print()
    print(f"fixed cost of a job (the command on one line, 8 workers): {fixed:.2f} s")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavok-batch", required=True)
    parser.add_argument("--package", required=True, help="the build's python directory")
    args = parser.parse_args()
    status = dask_cluster.distributed_missing()
    if status is not None:
        return status
    work = dask_cluster.prepare(args.package)
    sys.path.insert(0, dask_cluster.PACKAGE[0])
    try:
        return measure(work, os.path.abspath(args.tavok_batch), dask_cluster.Cluster,
                       dask_cluster.command)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
