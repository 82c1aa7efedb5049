#!/usr/bin/env bash
# The README's --range example, four processes on one file, run as it
# stands there on a pairs.txt that is a symbolic link to a file elsewhere:
# the parts' answers, joined, must be the whole file's, and each part must
# hold some of them.
#
#   readme_range_test.sh README.md TAVOK [RUNNER]
#
# TAVOK names tavok; the tavok-batch beside it is the one run. Exits 77,
# which CTest counts as skipped, when the programs need a runner: the
# example runs tavok-batch by its name from PATH.
set -euo pipefail
export LC_ALL=C
readme=$1 tavok=$2 runner=${3:-}
[ -z "$runner" ] || { echo "skipped: the example runs tavok-batch without a runner"; exit 77; }
batch=$(dirname "$tavok")/tavok-batch

# The example: its block, from the line that measures pairs.txt to the end
# of the block.
example=$(awk '/^n=\$\(stat /{on=1} on && /^```$/{exit} on' "$readme")
[ -n "$example" ] || { echo "no --range example (a line n=\$(stat ...) in $readme"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/data" "$work/run"
ln -s "$batch" "$work/bin/tavok-batch"

# Lines of every kind a cut may fall in: pairs of many lengths, an empty
# line, CR LF, a line of 3,000 bytes, and no final LF.
awk 'BEGIN {
    for (i = 1; i <= 3000; i++) {
        if (i % 97 == 0) { print ""; continue }
        line = sprintf("%d %d %d %d %d %d %d %d", -i, i * 7, i * 3, -i * 11, 0, i * 5, i * 9, -(i % 13))
        if (i % 89 == 0) line = line sprintf("%3000s", "")
        if (i % 83 == 0) line = line "\r"
        printf "%s%s", line, (i < 3000 ? "\n" : "")
    }
}' >"$work/data/pairs of the day.txt"
ln -s "$work/data/pairs of the day.txt" "$work/run/pairs.txt"
size=$(stat -L -c %s "$work/run/pairs.txt")
[ "$(stat -c %s "$work/run/pairs.txt")" -lt "$((size / 4))" ] ||
    { echo "the link is not shorter than a quarter of its file"; exit 1; }

# The example, in a clean environment but for PATH.
status=0
(cd "$work/run" && env -i PATH="$work/bin:$PATH" HOME="$work" LC_ALL=C \
     bash -c "$example") >"$work/joined" 2>"$work/errors" || status=$?
fail() { echo "$*"; echo "the example was:"; echo "$example"; echo "standard error was:"; cat "$work/errors"; exit 1; }
[ "$status" = 0 ] || fail "the example exited $status"
[ ! -s "$work/errors" ] || fail "the example wrote on standard error"
"$batch" "$work/data/pairs of the day.txt" >"$work/whole"
cmp -s "$work/joined" "$work/whole" ||
    fail "the parts joined ($(wc -l <"$work/joined") answers) are not the whole file's ($(wc -l <"$work/whole"))"
for k in 0 1 2 3; do
    [ -s "$work/run/part-$k" ] || fail "part-$k holds no answer"
done
echo "the four parts of a file named by a symbolic link hold its $(wc -l <"$work/whole") answers"
