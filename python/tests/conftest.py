import importlib
import os
import subprocess

import numpy as np
import pytest


def batch_program():
    """The tavok-batch the build made, which CTest names in TAVOK_BATCH."""
    path = os.environ.get("TAVOK_BATCH", "")
    if not path:
        pytest.skip("TAVOK_BATCH names no tavok-batch (CTest sets it)")
    return path


def run_batch(args, cwd):
    """tavok-batch's areas and stderr, run in cwd with a fixed, small environment."""
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}
    done = subprocess.run([batch_program(), *args], cwd=cwd, env=env, capture_output=True,
                          timeout=300, check=False)
    areas = np.array(done.stdout.split(), dtype=np.uint64)
    return done.returncode, areas, done.stderr.decode("ascii")


@pytest.fixture
def rng():
    return np.random.default_rng(20261221)


def dask_modules():
    """dask.array, dask.dataframe, distributed and pandas, for a module of
    Dask tests to call before anything else: it skips that module where
    the build runs no Dask test or where they are missing, unless
    TAVOK_DASK_REQUIRED is set, when a missing one fails it."""
    if os.environ.get("TAVOK_NO_DASK"):
        pytest.skip("this build runs no Dask test (TAVOK_DASK_TEST=OFF)", allow_module_level=True)
    names = ("dask.array", "dask.dataframe", "distributed", "pandas")
    if os.environ.get("TAVOK_DASK_REQUIRED"):
        return tuple(importlib.import_module(n) for n in names)
    return tuple(pytest.importorskip(n) for n in names)


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    """A distributed client of two workers of two threads each in this
    process, for a module of Dask tests."""
    import dask
    import distributed

    # The workers' own directories in the test's, not dask-worker-space (or,
    # in newer Dask, dask-scratch-space) in $TMPDIR.
    workers = str(tmp_path_factory.mktemp("workers"))
    with dask.config.set({"temporary-directory": workers}):
        with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=False,
                                      dashboard_address=None, local_directory=workers) as cluster:
            with distributed.Client(cluster, timeout=60) as c:
                yield c
