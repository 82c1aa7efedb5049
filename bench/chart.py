#!/usr/bin/env python3
"""Draws the README's chart of measured speed from a results file:

  python3 bench/chart.py bench/results.tsv docs/chart.svg

Each line of the results is a chart's name, what was measured, the figure,
whether it is tavok's own, the day and the command (tab-separated; lines
that begin with # are comments). The SVG is written by hand, with no
plotting library, so that the same results give the same bytes."""

import math
import sys
from xml.sax.saxutils import escape

TITLES = {
    "areas": "Areas of 10^7 pairs already in arrays, million pairs a second",
    "text": "Text of pairs to their areas, MB a second",
}
WIDTH, LABEL, BAR, ROW, GAP = 900, 330, 470, 22, 44


def load(path):
    charts = {}
    for line in open(path, encoding="utf-8"):
        if line.startswith("#") or not line.strip():
            continue
        chart, what, value, own, date, command = line.rstrip("\n").split("\t")
        charts.setdefault(chart, []).append((what, float(value), own == "yes", date, command))
    return charts


def figure(value):
    return f"{value:,.0f}" if value >= 100 else f"{value:g}"


def draw(charts):
    rows = sum(len(r) for r in charts.values())
    height = GAP * len(charts) + ROW * rows + 40
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{height}" '
           f'viewBox="0 0 {WIDTH} {height}" font-family="sans-serif" font-size="13">',
           f'<rect width="{WIDTH}" height="{height}" fill="white"/>']
    y = 0
    for name, results in charts.items():
        dates = sorted({r[3] for r in results})
        commands = sorted({r[4] for r in results})
        y += 28
        out.append(f'<text x="8" y="{y}" font-weight="bold">{escape(TITLES.get(name, name))}'
                   f' (log scale; {", ".join(dates)}, {escape(", ".join(commands))})</text>')
        y += 8
        top = max(r[1] for r in results)
        low = min(r[1] for r in results)
        span = math.log10(top) - math.log10(low) + 1
        for what, value, own, _, _ in results:
            length = BAR * (math.log10(value) - math.log10(low) + 1) / span
            colour = "#1f6fb4" if own else "#a0a0a0"
            out.append(f'<text x="{LABEL - 8}" y="{y + 15}" text-anchor="end">{escape(what)}</text>')
            out.append(f'<rect x="{LABEL}" y="{y + 3}" width="{length:.1f}" height="{ROW - 6}" fill="{colour}"/>')
            out.append(f'<text x="{LABEL + length + 6:.1f}" y="{y + 15}">{figure(value)}</text>')
            y += ROW
        y += GAP - 36
    out.append(f'<text x="8" y="{height - 10}" fill="#555">tavok in blue, the others in grey; '
               'the development machine, 15 cores, Debian 12; every figure from bench/README.md</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: bench/chart.py RESULTS.tsv CHART.svg")
    with open(sys.argv[2], "w", encoding="utf-8", newline="\n") as f:
        f.write(draw(load(sys.argv[1])))


if __name__ == "__main__":
    main()
