"""Runs the tavok package's tests under pytest, on the module built in the
build directory given, as CTest does, or with --installed on the package
installed for this Python (by pip, say), and the tavok-batch installed
beside it, unless TAVOK_BATCH names another:

  python3 -I run.py BUILD_PYTHON_DIR TESTS [pytest arguments]
  python3 -I run.py --installed TESTS [pytest arguments]

TESTS is the directory of the tests, or one file of them; more files may follow
among the pytest arguments.

Skips (exit status 77, with a line that says why) where NumPy or pytest is
missing, and where any of the tests skipped and none failed, so that CTest
counts the run as skipped and shows each reason; with TAVOK_PYTHON_REQUIRED
set, each of those fails instead. A run that collects no test fails, as does
one that does not find the module built here.
"""

import os
import shutil
import sys
import sysconfig
import tempfile

SKIP = 77


def skip(reason):
    if os.environ.get("TAVOK_PYTHON_REQUIRED"):
        print(f"failed: {reason}, and TAVOK_PYTHON_REQUIRED is set")
        sys.exit(1)
    print(f"skipped: {reason}")
    sys.exit(SKIP)


class Skips:
    """The reason of every test, or module of tests, that pytest skipped."""

    def __init__(self):
        self.reasons = []

    def _seen(self, report):
        if report.skipped:
            reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else str(report.longrepr)
            self.reasons.append(f"{report.nodeid}: {reason}")

    def pytest_collectreport(self, report):
        self._seen(report)

    def pytest_runtest_logreport(self, report):
        self._seen(report)


def main():
    build, tests, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
    installed = build == "--installed"
    sys.dont_write_bytecode = True
    try:
        import numpy
    except ImportError:
        skip(f"NumPy is not installed for {sys.executable}")
    try:
        import pytest
    except ImportError:
        skip(f"pytest is not installed for {sys.executable}")
    if not installed:
        sys.path.insert(0, os.path.abspath(build))
    try:
        import tavok
    except ImportError as e:
        print(f"failed: tavok does not import: {e}")
        sys.exit(1)

    where = os.path.dirname(os.path.abspath(tavok.__file__))
    if installed:
        # An editable install imports the source's Python half, with the
        # module from the installed package.
        if not os.environ.get("TAVOK_BATCH"):
            batch = shutil.which("tavok-batch", path=sysconfig.get_path("scripts"))
            if batch is None:
                print(f"failed: no tavok-batch in {sysconfig.get_path('scripts')} beside the package")
                sys.exit(1)
            os.environ["TAVOK_BATCH"] = batch
        print(f"testing {tavok._core.__file__} and {os.environ['TAVOK_BATCH']} under numpy {numpy.__version__}")
        temporary = tempfile.mkdtemp(prefix="tavok-pytest-")
    elif where != os.path.join(os.path.abspath(build), "tavok"):
        print(f"failed: tavok was imported from {where}, not from the build")
        sys.exit(1)
    else:
        temporary = None
    # pytest empties its base directory when it starts: each run of its own,
    # for the runs CTest makes side by side.
    name = os.path.splitext(os.path.basename(os.path.normpath(tests)))[0]
    basetemp = temporary or os.path.join(os.path.abspath(build), f"pytest-tmp-{name}")
    try:
        code = run(pytest, tests, basetemp, rest)
    finally:
        if temporary:
            shutil.rmtree(temporary, ignore_errors=True)
    sys.exit(int(code))


def run(pytest, tests, basetemp, rest):
    skips = Skips()
    root = tests if os.path.isdir(tests) else os.path.dirname(tests)
    code = pytest.main([tests, "-q", "-p", "no:cacheprovider", "--rootdir", root, "-o", "addopts=",
                        "-o", "python_files=test_*.py",
                        # Dask's own dependencies, warning of their own.
                        "-W", "ignore:make_current is deprecated:DeprecationWarning",
                        f"--basetemp={basetemp}", *rest],
                       plugins=[skips])
    # A module of tests skipped whole leaves pytest nothing it collected.
    if code == pytest.ExitCode.NO_TESTS_COLLECTED and not skips.reasons:
        print("failed: pytest found no tests to run")
        return 1
    if code in (pytest.ExitCode.OK, pytest.ExitCode.NO_TESTS_COLLECTED) and skips.reasons:
        for reason in skips.reasons:
            print(f"skipped {reason}")
        skip(f"{len(skips.reasons)} of the tests skipped, each named above")
    return code


if __name__ == "__main__":
    main()
