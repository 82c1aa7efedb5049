#!/usr/bin/env python3
"""Builds the manual in docs/ with Sphinx, warnings as errors, into the
build tree, its API pages from the module built there:

  docs_build_test.py SOURCE_DIR MODULE_DIR OUTPUT_DIR

Exits 77, which CTest counts as skipped, with the reason, where Sphinx or
MyST is missing (on Debian: python3-sphinx python3-myst-parser) or the
module was not built.
"""

import os
import shutil
import subprocess
import sys

SKIP = 77


def main():
    source, module, output = (os.path.abspath(a) for a in sys.argv[1:4])
    for name, package in (("sphinx", "python3-sphinx"), ("myst_parser", "python3-myst-parser")):
        try:
            __import__(name)
        except ImportError:
            print(f"skipped: no {name} for {sys.executable} (on Debian: apt-get install {package})")
            return SKIP
    if not os.path.isdir(os.path.join(module, "tavok")):
        print(f"skipped: the module is not built in {module}, and the API pages document it")
        return SKIP
    shutil.rmtree(output, ignore_errors=True)
    env = dict(os.environ, PYTHONPATH=module, PYTHONDONTWRITEBYTECODE="1", LC_ALL="C")
    done = subprocess.run([sys.executable, "-m", "sphinx", "-W", "--keep-going", "-q", "-b", "html",
                           "-d", os.path.join(output, ".doctrees"),
                           os.path.join(source, "docs"), output],
                          env=env, stdin=subprocess.DEVNULL, timeout=300)
    if done.returncode != 0:
        print(f"sphinx-build failed with status {done.returncode}")
        return 1
    print(f"the manual is built in {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
