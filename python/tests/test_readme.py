"""The README's examples in Python, run as written: each >>> line of its
"From Python" section, from the project's root, where the paths in them
lead."""

import doctest
import os
import re

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def test_the_readme_examples_give_what_they_show(monkeypatch):
    text = open(os.path.join(ROOT, "README.md"), encoding="utf-8").read()
    section = text[text.index("\n## From Python\n"):]
    section = section[:section.index("\n## ", 1)]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    assert blocks, "the section shows no example"
    monkeypatch.chdir(ROOT)
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    # The README prints scalars as numpy 1 does (25, not np.uint64(25)), as
    # numpy 2 does too when asked for its old form.
    old_form = {"legacy": "1.25"} if int(np.__version__.split(".")[0]) >= 2 else {}
    with np.printoptions(**old_form):
        for k, block in enumerate(blocks):
            runner.run(parser.get_doctest(block, {}, f"README example {k + 1}", "README.md", 0))
    failed, tried = runner.summarize(verbose=False)
    assert tried > 0 and failed == 0, f"{failed} of {tried} README lines gave other than they show"
