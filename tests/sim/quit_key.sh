#!/bin/sh
# binbot-sim with the console key watch: q on standard input ends the run
# cleanly in the middle of the patrol; standard input without keys, closed or
# open and silent, leaves the run as it is.
set -eu
sim="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "quit_key: $*" >&2; exit 1; }
routines_log() { grep -Ev '^(ket|key_watch) ' "$1" || true; }

# Seed 11 patrols for about 95 virtual seconds: 9.5 s of wall time when paced
# 10 to 1. q comes after half a second of it.
rc=0
(sleep 0.5; printf 'q\n') | "$sim" --seed 11 --realtime 10 --trace "$dir/trace.q" \
  >"$dir/out.q" 2>"$dir/err.q" || rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc after q"
grep -qx 'ket pushed  key=q' "$dir/out.q" || fail "no echo of q"
if grep -q '巡回ルーチン終了' "$dir/out.q"; then fail "the patrol ran to its end"; fi
grep -q 'run ended by the quit key' "$dir/err.q" || fail "no summary"
tail -n 1 "$dir/trace.q" | grep -q ' controller_stop() ' || fail "trace does not end with the stop"

# Closed input: the same run, call for call, as with input that stays open.
"$sim" --seed 11 --trace "$dir/trace.null" >"$dir/out.null" 2>"$dir/err.null" </dev/null ||
  fail "exit status $? with /dev/null"
mkfifo "$dir/silent"
exec 3<>"$dir/silent"
"$sim" --seed 11 --trace "$dir/trace.open" >"$dir/out.open" 2>"$dir/err.open" <&3 ||
  fail "exit status $? with a silent pipe"
exec 3>&-
cmp "$dir/trace.null" "$dir/trace.open" || fail "closed input changed the run"
routines_log "$dir/out.null" >"$dir/log.null"
routines_log "$dir/out.open" >"$dir/log.open"
cmp "$dir/log.null" "$dir/log.open" || fail "closed input changed the log"
grep -q '巡回ルーチン終了' "$dir/out.null" || fail "the run with /dev/null did not end its patrol"
[ "$(grep -c '^key_watch thread ended' "$dir/out.null" || true)" -le 1 ] || fail "end of input told more than once"
if grep -q '^ket pushed' "$dir/out.null"; then fail "a key echoed from /dev/null"; fi

# Up to the quit, the run was the undisturbed one.
n=$(($(wc -l <"$dir/trace.q") - 1))
head -n "$n" "$dir/trace.q" >"$dir/trace.q.before"
head -n "$n" "$dir/trace.null" | cmp - "$dir/trace.q.before" || fail "the run before q differs"
echo "quit key: ok"
