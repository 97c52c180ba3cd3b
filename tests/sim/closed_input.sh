#!/usr/bin/env bash
# Standard input without keys, closed or open and silent, leaves the run as
# it is: the same trace and log, call for call.
# Usage: closed_input.sh PROGRAM [ARGS...] (an emulator may come first).
set -euo pipefail
sim=("$@")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "closed_input: $*" >&2; exit 1; }
routines_log() { grep -Ev '^(ket|key_watch) ' "$1" || true; }

mkfifo "$dir/silent"
exec 3<>"$dir/silent"
"${sim[@]}" --seed 11 --visits 1 --trace "$dir/trace.null" >"$dir/out.null" 2>"$dir/err.null" </dev/null &
null=$!
"${sim[@]}" --seed 11 --visits 1 --trace "$dir/trace.open" >"$dir/out.open" 2>"$dir/err.open" <&3 &
open=$!
wait "$null" || fail "exit status $? with /dev/null"
wait "$open" || fail "exit status $? with a silent pipe"
exec 3>&-
cmp "$dir/trace.null" "$dir/trace.open" || fail "closed input changed the run"
routines_log "$dir/out.null" >"$dir/log.null"
routines_log "$dir/out.open" >"$dir/log.open"
cmp "$dir/log.null" "$dir/log.open" || fail "closed input changed the log"
grep -q '巡回ルーチン終了' "$dir/out.null" || fail "the run with /dev/null did not end its patrol"
[ "$(grep -c '^key_watch thread ended' "$dir/out.null" || true)" -le 1 ] || fail "end of input told more than once"
if grep -q '^ket pushed' "$dir/out.null"; then fail "a key echoed from /dev/null"; fi
echo "closed input: ok"
