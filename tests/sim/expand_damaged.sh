#!/usr/bin/env bash
# binbot-expand-trace on damaged files: each is refused at its first line
# that does not read, with that line's number and status 1, after the lines
# before it; the files after it are still expanded, and a sound file alone
# gives status 0.
# Usage: expand_damaged.sh PROGRAM [ARGS...] (an emulator may come first).
set -uo pipefail
expand=("$@")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "expand_damaged: $*" >&2; exit 1; }

good=$dir/good
printf '%s\n' '0.000000 usleep(100) -> 0' \
  '... the call above again 2 times, every 0.000100 s, until 0.000200' >"$good"
good_lines=$'0.000000 usleep(100) -> 0\n0.000100 usleep(100) -> 0\n0.000200 usleep(100) -> 0'

# expands EXPECTED_STATUS EXPECTED_STDOUT EXPECTED_STDERR ARGS...
expands() {
  local want_rc=$1 want_out=$2 want_err=$3 rc=0
  shift 3
  "${expand[@]}" "$@" <"$dir/stdin" >"$dir/out" 2>"$dir/err" || rc=$?
  [ "$rc" -eq "$want_rc" ] || fail "$*: exit status $rc, not $want_rc ($(cat "$dir/err"))"
  [ "$(cat "$dir/out")" = "$want_out" ] || fail "$*: wrote $(head -c 300 "$dir/out")"
  [ "$(cat "$dir/err")" = "$want_err" ] || fail "$*: said $(cat "$dir/err")"
}
: >"$dir/stdin"

expands 0 "$good_lines" "" "$good"

# Cut short mid-line, as a run that was killed leaves its trace.
cut=$dir/cut
{ head -n 1 "$good"; printf '0.000100 usl'; } >"$cut"
expands 1 "0.000000 usleep(100) -> 0" \
  "binbot-expand-trace: $cut: line 2: a last line cut short, without its newline" "$cut"

# A NUL byte at a line's start.
nul=$dir/nul
{ head -n 1 "$good"; printf '\0000.000100 usleep(100) -> 0\n'; } >"$nul"
expands 1 "0.000000 usleep(100) -> 0" "binbot-expand-trace: $nul: line 2: a NUL byte" "$nul"

# Two lines that ask for 2^64 - 1 calls: refused at once, nothing written
# out of the fold.
huge=$dir/huge
printf '%s\n' '0.000000 usleep(100) -> 0' \
  '... the call above again 18446744073709551615 times, every 0.000000 s, until 0.000000' >"$huge"
expands 1 "0.000000 usleep(100) -> 0" "binbot-expand-trace: $huge: line 2: a count too large" \
  "$huge"

# A damaged file among sound ones: its lines up to the damage, the others
# whole, and still status 1.
expands 1 "$good_lines"$'\n'"0.000000 usleep(100) -> 0"$'\n'"$good_lines" \
  "binbot-expand-trace: $cut: line 2: a last line cut short, without its newline" \
  "$good" "$cut" "$good"

# On standard input, and a file that cannot be read.
cp "$nul" "$dir/stdin"
expands 1 "0.000000 usleep(100) -> 0" \
  "binbot-expand-trace: standard input: line 2: a NUL byte"
: >"$dir/stdin"
expands 1 "" "binbot-expand-trace: cannot read $dir/none: No such file or directory" "$dir/none"

# Standard output that cannot be written: one line with the reason, status 1
# (the reason is the write's, not whatever errno the final flush left).
if [ -w /dev/full ]; then
  rc=0
  "${expand[@]}" "$good" </dev/null >/dev/full 2>"$dir/err" || rc=$?
  [ "$rc" -eq 1 ] || fail "/dev/full: exit status $rc, not 1"
  [ "$(cat "$dir/err")" = "binbot-expand-trace: standard output could not be written: No space left on device" ] ||
    fail "/dev/full: said $(cat "$dir/err")"
fi

echo "expand damaged traces: ok"
