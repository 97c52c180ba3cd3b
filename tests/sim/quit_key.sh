#!/usr/bin/env bash
# binbot-sim with the console key watch: q on standard input ends the run
# cleanly in the middle of the patrol, with the summary and the trace
# written, --quiet or not; a q at once ends it with a whole summary too.
# Usage: quit_key.sh PROGRAM [ARGS...] (an emulator may come first);
# BINBOT_EXPAND_TRACE: the command that writes out a trace's folded repeats.
set -euo pipefail
sim=("$@")
expand=${BINBOT_EXPAND_TRACE:?the trace expander}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "quit_key: $*" >&2; exit 1; }
summary_re='^binbot-sim: [0-9]+ visits? in [0-9]+\.[0-9] s: [^;]+; (no full-bin report|[0-9]+ full-bin reports?: [^;]+); [0-9]+ cm driven$'

# Seed 11 patrols for about 95 virtual seconds: 9.5 s of wall time when paced
# 10 to 1. q is typed once the patrol's first line is out (stdout is
# line-buffered when paced), so the quit falls early in the patrol.
quit_mid_patrol() {  # NAME ARGS...
  local name="$1"
  shift
  mkfifo "$dir/keys.$name"
  exec {keys}<>"$dir/keys.$name"
  local rc=0
  "${sim[@]}" --seed 11 --visits 1 --realtime 10 --trace "$dir/trace.$name" "$@" \
      <"$dir/keys.$name" 2>"$dir/err.$name" |
    while IFS= read -r line; do
      printf '%s\n' "$line"
      case "$line" in *探索ルーチン*) printf 'q\n' >&"$keys" ;; esac
    done >"$dir/out.$name" || rc=$?
  exec {keys}>&-
  [ "$rc" -eq 0 ] || fail "$name: exit status $rc after q"
  grep -qx 'ket pushed  key=q' "$dir/out.$name" || fail "$name: no echo of q"
  if grep -q '巡回ルーチン終了' "$dir/out.$name"; then fail "$name: the patrol ran to its end"; fi
  tail -n 1 "$dir/trace.$name" | grep -q ' controller_stop() ' || fail "$name: trace does not end with the stop"
  grep -Eq '^binbot-sim: 1 visit in [0-9.]+ s: 1 quit; ' "$dir/err.$name" || fail "$name: no summary"
  tail -n 1 "$dir/err.$name" | grep -Eq "$summary_re" || fail "$name: summary is not the last line"
}

# The undisturbed run, to compare with; and a q there before the run starts,
# which the key watch answers before the first routine (the run waits for
# it): the run ends before its first visit, every time.
"${sim[@]}" --seed 11 --visits 1 --trace "$dir/trace.null" >"$dir/out.null" 2>"$dir/err.null" </dev/null &
null=$!
printf 'q\n' | "${sim[@]}" --seed 11 --quiet >"$dir/out.at_once" 2>"$dir/err.at_once" &
at_once=$!

quit_mid_patrol loud
grep -q 'run ended by the quit key' "$dir/err.loud" || fail "no end line"
quit_mid_patrol quiet --quiet
[ "$(wc -l <"$dir/err.quiet")" -eq 1 ] || fail "--quiet: more than the summary: $(cat "$dir/err.quiet")"

wait "$at_once" || fail "exit status $? after an early q"
[ "$(wc -l <"$dir/err.at_once")" -eq 1 ] || fail "early q: not one line: $(cat "$dir/err.at_once")"
grep -Eq "$summary_re" "$dir/err.at_once" || fail "early q: $(cat "$dir/err.at_once")"
grep -q ': quit before the first visit;' "$dir/err.at_once" || fail "early q: $(cat "$dir/err.at_once")"
[ "$(grep -v '^key_watch thread created' "$dir/out.at_once")" = "$(printf 'ket watch thread start\nket pushed  key=q')" ] ||
  fail "early q: the routines ran: $(cat "$dir/out.at_once")"

# Up to the quit, the run was the undisturbed one, call for call.
wait "$null" || fail "exit status $? with /dev/null"
$expand "$dir/trace.null" >"$dir/calls.null"
for name in loud quiet; do
  $expand "$dir/trace.$name" >"$dir/calls.$name"
  n=$(($(wc -l <"$dir/calls.$name") - 1))
  [ "$n" -gt 0 ] || fail "$name: no call before the quit"
  head -n "$n" "$dir/calls.$name" >"$dir/calls.$name.before"
  head -n "$n" "$dir/calls.null" | cmp - "$dir/calls.$name.before" || fail "$name: the run before q differs"
done
echo "quit key: ok"
