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
