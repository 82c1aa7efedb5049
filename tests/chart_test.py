#!/usr/bin/env python3
"""The committed chart is the one bench/chart.py draws from the committed
results: a figure changed in bench/results.tsv without the chart remade
fails here.

  chart_test.py SOURCE_DIR
"""

import os
import subprocess
import sys
import tempfile


def main():
    source = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="tavok-chart-") as work:
        drawn = os.path.join(work, "chart.svg")
        subprocess.run([sys.executable, os.path.join(source, "bench", "chart.py"),
                        os.path.join(source, "bench", "results.tsv"), drawn], check=True, timeout=120)
        with open(drawn, "rb") as a, open(os.path.join(source, "docs", "chart.svg"), "rb") as b:
            if a.read() != b.read():
                print("docs/chart.svg is not what bench/chart.py draws from bench/results.tsv: "
                      "remake it with python3 bench/chart.py bench/results.tsv docs/chart.svg")
                return 1
    print("docs/chart.svg is drawn from bench/results.tsv")
    return 0


if __name__ == "__main__":
    sys.exit(main())
