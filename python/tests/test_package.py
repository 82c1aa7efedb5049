"""The package as a whole: its version, python -m tavok, the documentation
help() shows, the public names, and their types, in the stubs and under
mypy --strict."""

import ast
import inspect
import os
import re
import site
import subprocess
import sys

import pytest

import tavok

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILT = os.path.dirname(os.path.dirname(os.path.abspath(tavok.__file__)))


def run_module(*args):
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "PYTHONPATH": BUILT}
    return subprocess.run([sys.executable, "-m", "tavok", *args], env=env, capture_output=True,
                          timeout=120, check=False, text=True)


def test_the_version_is_the_librarys():
    rules = open(os.path.join(ROOT, "lib", "tavok", "rules.h"), encoding="utf-8").read()
    want = re.search(r'tavokVersion = "([0-9.]+)"', rules).group(1)
    assert tavok.__version__ == want
    done = run_module("--version")
    assert (done.returncode, done.stdout, done.stderr) == (0, f"tavok {want}\n", "")


COMMAND_LINES = [
    ("--help", [], 0, r"^Usage: python -m tavok \[--version \| --help\]\n(.|\n)*--version", ""),
    ("an unknown option", ["--colour"], 2, "^$", r"^python -m tavok: unrecognized option '--colour'\nTry 'python -m tavok --help'"),
    ("an operand", ["pairs.txt"], 2, "^$", "extra operand 'pairs.txt'"),
    ("nothing", [], 2, "^$", "an option is needed"),
    ("--version with more", ["--version", "x"], 2, "^$", "unrecognized option '--version'"),
]


@pytest.mark.parametrize("args,status,out,err", [c[1:] for c in COMMAND_LINES], ids=[c[0] for c in COMMAND_LINES])
def test_python_m_tavok(args, status, out, err):
    done = run_module(*(args or ([] if status else ["--help"])))
    assert done.returncode == status, done.stderr
    assert re.search(out, done.stdout) and re.search(err, done.stderr), (done.stdout, done.stderr)


def test_the_public_names_are_the_documented_functions():
    public = {n for n in dir(tavok) if not n.startswith("_") and not inspect.ismodule(getattr(tavok, n))}
    assert public == set(tavok.__all__) - {"__version__"}


@pytest.mark.parametrize("name", sorted(set(tavok.__all__) - {"__version__"}))
def test_help_shows_each_functions_parameters_returns_and_refusals(name):
    doc = inspect.getdoc(getattr(tavok, name))
    for section in ["Parameters\n----------", "Returns\n-------", "Raises\n------", "TypeError"]:
        assert section in doc, f"tavok.{name}'s help has no {section.splitlines()[0]}"


@pytest.mark.parametrize("package", ["tavok", "tavok.dask"])
def test_the_stub_types_every_public_name(package):
    """mypy reads the stub in place of the package: a name left out of it
    is one that mypy says the package has not."""
    module = __import__(package, fromlist=["__all__"])
    stub = os.path.join(os.path.dirname(module.__file__), "__init__.pyi")
    tree = ast.parse(open(stub, encoding="utf-8").read())
    typed = {n.name for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    typed |= {n.target.id for n in tree.body if isinstance(n, ast.AnnAssign)}
    assert set(module.__all__) <= typed, f"{stub} types none of {sorted(set(module.__all__) - typed)}"


def test_the_types_hold_under_mypy_strict(tmp_path, monkeypatch):
    try:
        import mypy.api
    except ImportError:
        pytest.skip(f"mypy is not installed for {sys.executable} (on Debian: apt-get install python3-mypy)")
    # A build tree is shown to mypy; an installed package it finds itself,
    # and refuses to be shown where the others are installed.
    if BUILT not in site.getsitepackages():
        monkeypatch.setenv("MYPYPATH", BUILT)
    out, err, status = mypy.api.run([
        "--strict", "--no-error-summary", "--cache-dir", str(tmp_path / "cache"),
        "--python-executable", sys.executable,
        os.path.join(os.path.dirname(os.path.abspath(__file__)), "typed_usage.py")])
    assert status == 0, out + err
