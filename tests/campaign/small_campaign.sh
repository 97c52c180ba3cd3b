#!/bin/sh
# small_campaign.sh PROGRAM N: N scenarios on two workers, no violation, and
# the last line of stdout exactly in its form.
set -eu
prog=$1 n=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
"$prog" --scenarios "$n" --jobs 2 >"$out" || status=$?
last=$(tail -n 1 "$out")
case "$last" in
  "campaign: $n scenarios, 0 invariant violations" | "campaign: $n scenarios, 0 invariant violations;"*) ;;
  *) echo "last line: $last"; sed -n '/to replay/,$p' "$out"; exit 1 ;;
esac
[ "$status" -eq 0 ] || { echo "exit status $status with no violation"; exit 1; }
