#!/usr/bin/env bash
# Runs that the routines alone would never end end by themselves, with their
# summary and status 0: a new red item that finds no place (a person standing
# over the room) waits for one and comes when the person goes, and a room
# with nothing left to collect (the one item under an obstacle that stays)
# ends the run at the patrol, with a trace of a few lines.
# Usage: world_ends.sh PROGRAM [ARGS...] (an emulator may come first).
set -euo pipefail
sim=("$@")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
run() {
  local name=$1 rc=0
  shift
  timeout 120 "${sim[@]}" "$@" --trace "$dir/$name.trace" </dev/null >"$dir/$name.out" \
    2>"$dir/$name.err" || rc=$?
  [ "$rc" -eq 0 ] || { echo "$name: status $rc" >&2; tail -n 3 "$dir/$name.err" >&2; exit 1; }
}
expect_line() {  # FILE PATTERN WHAT
  grep -q -- "$2" "$1" || { echo "missing: $3" >&2; tail -n 3 "$1" >&2; exit 1; }
}

# A person of radius 130 cm at 200,200 from 29 s to 40 s: the rubbish goes
# into the bin at 33.4 s, the next item comes at 40 s.
run waits --obstacle 200,200,130,29,40
[ "$(grep -c 'room: no place for a new red item now: it comes as soon as there is one' \
  "$dir/waits.err")" -eq 1 ] || { echo "waits: not one line for the wait" >&2; exit 1; }
expect_line "$dir/waits.err" '^\[sim  *40\.000 s .*\] room: a new red item lies at ' \
  "the waiting item placed when the person goes"
expect_line "$dir/waits.err" \
  '^binbot-sim: 3 visits in [0-9.]* s: 2 collected, 1 collected, bin full and emptied; ' \
  "three whole visits"

# The one item at 448,195 under an obstacle of radius 240 that stays.
run nothing --visits 1 --obstacle 448,195,240
[ "$(tail -n 1 "$dir/nothing.err")" = "binbot-sim: 1 visit in 0.0 s: 1 nothing left to collect during the patrol; no full-bin report; 0 cm driven" ] ||
  { echo "nothing: $(tail -n 1 "$dir/nothing.err")" >&2; exit 1; }
expect_line "$dir/nothing.err" "room: no red item within the robot's reach, for good" "why"
[ "$(wc -l <"$dir/nothing.trace")" -lt 20 ] ||
  { echo "nothing: a trace of $(wc -l <"$dir/nothing.trace") lines" >&2; exit 1; }
echo "world ends: ok"
