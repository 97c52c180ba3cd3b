#!/bin/sh
# world_ends.sh PROGRAM: scenarios whose battery sags flat in the middle of a
# collection, where the world ends the run inside one of the routine's waits:
# counted as battery flat, with no violation. Each stands for a way such an
# end went wrong: the collection's own light handle, still open, taken for a
# leak (42); a report sent before the end left uncounted (635); the end
# between the battery reading that reaches the send and the send taken for
# a send not made (6193).
set -eu
prog=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for k in 42 635 6193; do
  status=0
  "$prog" --replay "$k" >"$out" 2>/dev/null || status=$?
  last=$(tail -n 1 "$out")
  case "$last" in
    "campaign: 1 scenarios, 0 invariant violations;"*) ;;
    *) echo "scenario $k: $last"; sed -n '/to replay/,/^$/p' "$out"; exit 1 ;;
  esac
  [ "$status" -eq 0 ] || { echo "scenario $k: exit status $status"; exit 1; }
  sed -n '/^runs, by how they ended/,/^$/p' "$out" | grep -q '^  battery flat  *1$' ||
    { echo "scenario $k: not ended by the flat battery"; sed -n '/^runs,/,/^$/p' "$out"; exit 1; }
done
echo "world ends in the campaign: ok"
