#!/usr/bin/env bash
# The same seed gives the same stdout and trace, byte for byte; the next seed
# gives another run. Whole runs of three visits, the summary.
# Usage: same_seed.sh SEED PROGRAM [ARGS...] (an emulator may come first).
set -euo pipefail
seed="$1"
shift
sim=("$@")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "same_seed $seed: $*" >&2; exit 1; }
# The key watch's lines come from a thread of its own, at no fixed place in
# the log: only the routines' lines are compared.
routines_log() { grep -Ev '^(ket|key_watch) ' "$1" || true; }

# Three independent runs at once.
"${sim[@]}" --seed "$seed" --trace "$dir/trace.a" >"$dir/out.a" 2>"$dir/err.a" </dev/null &
a=$!
"${sim[@]}" --seed "$seed" --trace "$dir/trace.b" >"$dir/out.b" 2>"$dir/err.b" </dev/null &
b=$!
"${sim[@]}" --seed "$((seed + 1))" >"$dir/out.other" 2>"$dir/err.other" </dev/null &
other=$!
wait "$a" || fail "status $?"
wait "$b" || fail "status $? (second run)"
wait "$other" || fail "status $? (seed $((seed + 1)))"

routines_log "$dir/out.a" >"$dir/log.a"
routines_log "$dir/out.b" >"$dir/log.b"
routines_log "$dir/out.other" >"$dir/log.other"
cmp "$dir/log.a" "$dir/log.b" || fail "two runs, two logs"
cmp "$dir/trace.a" "$dir/trace.b" || fail "two runs, two traces"
[ -s "$dir/trace.a" ] || fail "empty trace"
if cmp -s "$dir/log.a" "$dir/log.other"; then fail "seed $((seed + 1)) gave the same run"; fi
grep -q '巡回ルーチン終了' "$dir/out.a" || fail "no patrol ran to its end"
# Whole visits, each ending with the return to the route; the summary.
for line in '追跡ルーチン開始' '巡回ルートへ戻る'; do
  grep -q "$line" "$dir/out.a" || fail "no '$line'"
done
grep -q '^binbot-sim: 3 visits in ' "$dir/err.a" || fail "no summary"
# stdout is the routines' log alone: no simulator line in it.
if grep -q '^\[sim' "$dir/out.a"; then fail "simulator line on stdout"; fi
grep -q '^\[sim' "$dir/err.a" || fail "no simulator line on stderr"
echo "same seed $seed: ok"
