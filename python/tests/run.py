"""Runs the tavok package's tests under pytest, on the module built in the
build directory given, as CTest does:

  python3 -I run.py BUILD_PYTHON_DIR TESTS_DIR [pytest arguments]

Skips (exit status 77, with a line that says why) where NumPy or pytest is
missing, unless TAVOK_PYTHON_REQUIRED is set; a run that collects no test
fails, as does one that does not find the module built here.
"""

import os
import sys

SKIP = 77


def skip(reason):
    if os.environ.get("TAVOK_PYTHON_REQUIRED"):
        print(f"failed: {reason}, and TAVOK_PYTHON_REQUIRED is set")
        sys.exit(1)
    print(f"skipped: {reason}")
    sys.exit(SKIP)


def main():
    build, tests, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
    sys.dont_write_bytecode = True
    try:
        import numpy  # noqa: F401
    except ImportError:
        skip(f"NumPy is not installed for {sys.executable}")
    try:
        import pytest
    except ImportError:
        skip(f"pytest is not installed for {sys.executable}")
    sys.path.insert(0, os.path.abspath(build))
    import tavok

    where = os.path.dirname(os.path.abspath(tavok.__file__))
    if where != os.path.join(os.path.abspath(build), "tavok"):
        print(f"failed: tavok was imported from {where}, not from the build")
        sys.exit(1)
    code = pytest.main([tests, "-q", "-p", "no:cacheprovider", "--rootdir", tests, "-o", "addopts=",
                        "-o", "python_files=test_*.py",
                        # Dask's own dependencies, warning of their own.
                        "-W", "ignore:make_current is deprecated:DeprecationWarning",
                        f"--basetemp={os.path.join(os.path.abspath(build), 'pytest-tmp')}", *rest])
    if code == pytest.ExitCode.NO_TESTS_COLLECTED:
        print("failed: pytest found no tests to run")
        code = 1
    sys.exit(int(code))


if __name__ == "__main__":
    main()
