#!/bin/sh
# campaign.sh [BUILD] [N]: the campaign's pace, measured beside one default
# binbot-sim run (3 visits, rendered cameras) on the same machine at the same
# time: scenarios per wall second, and how many scenarios the campaign gets
# through in the wall time of one default run. A benchmark, not a test.
set -eu
build=${1:-build}
n=${2:-10000}
sim=$build/sim/binbot-sim
campaign=$build/campaign/binbot-campaign
out=$(mktemp)
trap 'rm -f "$out"' EXIT

now() { date +%s.%N; }

# One default run, five times: the median of its wall time.
runs=""
for i in 1 2 3 4 5; do
  t0=$(now)
  "$sim" --quiet </dev/null >/dev/null 2>&1
  t1=$(now)
  runs="$runs $(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
done
sim_s=$(echo $runs | tr ' ' '\n' | sort -g | sed -n 3p)

t0=$(now)
status=0
"$campaign" --scenarios "$n" >"$out" 2>/dev/null || status=$?
t1=$(now)
tail -n 1 "$out"
awk -v a="$t0" -v b="$t1" -v n="$n" -v s="$sim_s" -v cores="$(nproc)" 'BEGIN {
  wall = b - a
  printf "campaign: %d scenarios in %.1f s of wall time on %d cores: %.1f scenarios/s\n", n, wall, cores, n / wall
  printf "one default binbot-sim run: %.3f s of wall time (median of 5)\n", s
  printf "ratio: %.1f scenarios in the wall time of one default run\n", n / wall * s
}'
exit "$status"
