#!/usr/bin/env bash
# A trace that cannot be written: the run still tells its summary, then one
# line says the trace is lost, and the exit status is 1.
# Usage: unwritable_trace.sh PROGRAM [ARGS...] (an emulator may come first).
set -euo pipefail
sim=("$@")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "unwritable_trace: $*" >&2; exit 1; }
[ -w /dev/full ] || { echo "no /dev/full: skipped"; exit 0; }
rc=0
"${sim[@]}" --seed 7 --visits 1 --camera geometric --quiet --trace /dev/full \
  </dev/null >"$dir/out" 2>"$dir/err" || rc=$?
[ "$rc" -eq 1 ] || fail "exit status $rc"
grep -q '^binbot-sim: 1 visit in ' "$dir/err" || fail "no summary"
tail -n 1 "$dir/err" | grep -qx 'binbot-sim: the trace could not be written to /dev/full: .*' ||
  fail "last line: $(tail -n 1 "$dir/err")"
echo "unwritable trace: ok"
