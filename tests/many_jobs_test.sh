#!/usr/bin/env bash
# The README's line for many jobs, one tavok.inp to a directory, run as it
# stands there on 301 directories, so that it spans several batches of xargs:
# every directory gets its answer, and every one whose answer cannot be
# written is named on standard error and makes the status non-zero.
#
#   many_jobs_test.sh README.md TAVOK [RUNNER]
#
# Exits 77, which CTest counts as skipped, when tavok needs a runner: the
# line runs tavok by its name from PATH.
set -euo pipefail
readme=$1 tavok=$2 runner=${3:-}
[ -z "$runner" ] || { echo "skipped: the line runs tavok without a runner"; exit 77; }

line=$(grep -m 1 '^find jobs -name tavok.inp' "$readme") ||
    { echo "no many-jobs line in $readme"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$tavok" "$work/bin/tavok"
cd "$work"
for i in $(seq -w 1 301); do
    mkdir -p "jobs/$i"
    echo "0 10 10 0 5 15 15 $((10#$i % 10))" >"jobs/$i/tavok.inp"
done
# Two results that cannot be written, in different batches of 100.
mkdir jobs/007/tavok.out jobs/250/tavok.out

# The line enters each directory by a name relative to here, which a CDPATH
# would look up in its directories first: here it must reach these alone.
status=0
PATH=$work/bin:$PATH CDPATH= bash -c "$line" 2>errors || status=$?
fail() { echo "$*"; echo "standard error was:"; cat errors; exit 1; }
[ "$status" != 0 ] || fail "the line exited 0 with two results unwritten"
for d in 007 250; do
    grep -q "jobs/$d\$" errors || fail "jobs/$d is not named on standard error"
done
for i in $(seq -w 1 301); do
    case $i in 007 | 250) continue ;; esac
    want=$((50 - 5 * (10#$i % 10)))
    [ "$(cat "jobs/$i/tavok.out")" = "$want" ] || fail "jobs/$i/tavok.out is not $want"
done
echo "299 answers written; the two that could not be are named, and the status is $status"
