"""python3 -m tavok.dask: the Dask command."""

import os
import sys

from .command import main

if __name__ == "__main__":
    status = main()
    sys.stdout.flush()
    sys.stderr.flush()
    # Past this point only the client's shutdown would speak, and it has
    # nothing to tell a user.
    os._exit(status)
