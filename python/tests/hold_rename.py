"""Preloaded into one worker by the cluster test (dask-worker --preload):
once the file TAVOK_HOLD_RENAME names exists, empty, the next time that
worker is to rename a part into place it writes its process id into that
file and stops just before the rename, so that the test can kill it there,
with the part's temporary written."""

import os
import time

_hold = os.environ.get("TAVOK_HOLD_RENAME")
# distributed may import a preload twice; the rename held is the system's.
_replace = getattr(os, "_tavok_replace", os.replace)
os._tavok_replace = _replace


def _held_replace(source, target, *args, **kwargs):
    if (_hold and os.path.basename(str(target)).startswith("part-") and os.path.exists(_hold)
            and os.path.getsize(_hold) == 0):
        with open(_hold, "w") as f:
            f.write(str(os.getpid()))
        time.sleep(3600)
    return _replace(source, target, *args, **kwargs)


os.replace = _held_replace
