#!/usr/bin/env bash
# The README's Python script that drives tavok-batch over a pipe, run as it
# stands there: it writes a pair, waits for its answer and only then writes
# the next, so it ends only if each answer comes as its pair arrives. Its
# output must be the one the README shows.
#
#   readme_pipe_test.sh README.md TAVOK [RUNNER]
#
# TAVOK names tavok; the tavok-batch beside it is the one run. Exits 77,
# which CTest counts as skipped, when the programs need a runner (the
# script runs tavok-batch by its name from PATH) or there is no python3.
set -euo pipefail
export LC_ALL=C
readme=$1 tavok=$2 runner=${3:-}
[ -z "$runner" ] || { echo "skipped: the script runs tavok-batch without a runner"; exit 77; }
batch=$(dirname "$tavok")/tavok-batch
if [ -x /usr/bin/python3 ]; then
    python=/usr/bin/python3
else
    python=$(command -v python3) || { echo "skipped: no python3"; exit 77; }
fi

# The section's Python block is the script; the output it shows follows the
# line "$ python3 drive.py" of the block after it.
section() { awk '/^## Driving tavok-batch from another program$/{on=1; next} on && /^#/{exit} on' "$readme"; }
script=$(section | awk '/^```python$/{on=1; next} on && /^```$/{exit} on')
shown=$(section | awk '/^\$ python3 drive\.py$/{on=1; next} on && /^```$/{exit} on')
[ -n "$script" ] && [ -n "$shown" ] ||
    { echo "no script, or no output after \$ python3 drive.py, in the section on driving tavok-batch in $readme"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$batch" "$work/bin/tavok-batch"
printf '%s\n' "$script" >"$work/drive.py"

status=0
(cd "$work" && env -i PATH="$work/bin:$PATH" HOME="$work" LC_ALL=C \
     timeout 120 "$python" -I drive.py) >"$work/out" 2>"$work/errors" || status=$?
fail() { echo "$*"; echo "its output was:"; cat "$work/out"; echo "standard error was:"; cat "$work/errors"; exit 1; }
[ "$status" != 124 ] || fail "the script did not end in 120 s: an answer did not come as its pair was written"
[ "$status" = 0 ] || fail "the script exited $status"
[ "$(cat "$work/out")" = "$shown" ] || fail "the script's output is not the one the README shows:
$shown"
echo "the script got each answer before writing the next pair, and printed what the README shows"
