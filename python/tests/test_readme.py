"""The examples in Python of README.md and of the manual in docs/, run as
written: every >>> line of their ```python blocks, from the project's root,
where the paths in them lead. Each file is a doctest of its own, so that a
failure names it."""

import doctest
import glob
import os
import re

import numpy as np
import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FILES = ["README.md"] + sorted(os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, "docs", "*.md")))
WITH_EXAMPLES = [f for f in FILES
                 if ">>> " in open(os.path.join(ROOT, f), encoding="utf-8").read()]


def test_the_readme_and_the_python_guide_have_examples():
    assert "README.md" in WITH_EXAMPLES and os.path.join("docs", "python.md") in WITH_EXAMPLES


@pytest.mark.parametrize("name", WITH_EXAMPLES)
def test_the_examples_give_what_they_show(name, monkeypatch):
    text = open(os.path.join(ROOT, name), encoding="utf-8").read()
    blocks = [b for b in re.findall(r"^```python\n(.*?)^```$", text, re.S | re.M) if ">>> " in b]
    monkeypatch.chdir(ROOT)
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    # The examples print scalars as numpy 1 does (25, not np.uint64(25)), as
    # numpy 2 does too when asked for its old form. The blocks of one file
    # share their names, as a reader's session would.
    old_form = {"legacy": "1.25"} if int(np.__version__.split(".")[0]) >= 2 else {}
    names = {}
    with np.printoptions(**old_form):
        for block in blocks:
            line = text[:text.index(block)].count("\n") + 1
            test = parser.get_doctest(block, names, f"{name}:{line}", name, line)
            runner.run(test, clear_globs=False)
            names = test.globs
    failed, tried = runner.summarize(verbose=False)
    assert tried > 0 and failed == 0, f"{failed} of {tried} lines of {name} gave other than they show"
