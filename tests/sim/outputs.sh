#!/usr/bin/env bash
# Every output of binbot-sim, binbot-campaign and test_light_sim checked:
# standard output to a full disk, closed, or a pipe nobody reads; a file
# that cannot be opened (refused at once, with the reason, nothing run); a
# file that fills up (one line after the summary or table, status 1); two
# outputs naming one file, or an output naming the settings file (refused
# before anything runs, status 2, one line, the file untouched); /dev/null
# twice and a FIFO still fine.
# Usage: outputs.sh SIM CAMPAIGN LIGHT_SIM (each maybe a script that runs
# the program under an emulator)
set -euo pipefail
sim=$1 campaign=$2 light=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "outputs: $*" >&2; exit 1; }
cd "$dir"

# try NAME STATUS LAST_LINE OUT COMMAND...: runs COMMAND with standard output
# to OUT (a file, "full", "closed" or "unread": a pipe whose reader has
# gone), stdin from /dev/null; the status and stderr's last line (unless
# LAST_LINE is -) must be those given.
try() {
  local name=$1 status=$2 last=$3 out=$4 rc=0
  shift 4
  case $out in
    full) "$@" </dev/null >/dev/full 2>"$name.err" || rc=$? ;;
    closed) "$@" </dev/null >&- 2>"$name.err" || rc=$? ;;
    unread)
      python3 -c '
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
sys.exit(subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=w).returncode)' "$@" \
        2>"$name.err" || rc=$?
      ;;
    *) "$@" </dev/null >"$out" 2>"$name.err" || rc=$? ;;
  esac
  [ "$rc" -eq "$status" ] || fail "$name: status $rc, not $status: $(cat "$name.err")"
  [ "$last" = - ] || [ "$(tail -n 1 "$name.err")" = "$last" ] || fail "$name: last line on stderr: $(tail -n 1 "$name.err")"
}
summary_then() {  # NAME: the line before the last is the summary
  tail -n 2 "$1.err" | head -n 1 | grep -q '^binbot-sim: [0-9]* visits\? in ' ||
    fail "$1: the error line does not follow the summary: $(cat "$1.err")"
}
refused() {  # NAME: one line and nothing else, no run
  [ "$(wc -l <"$1.err")" -eq 1 ] || fail "$1: more than one line: $(cat "$1.err")"
}

# ---- binbot-sim ----
enospc="binbot-sim: standard output could not be written: No space left on device"
try sim_full 1 "$enospc" full "$sim" --quiet
summary_then sim_full
try sim_closed 1 "binbot-sim: standard output could not be written: Bad file descriptor" closed \
  "$sim" --quiet --trace t.trace
summary_then sim_closed
grep -q ' controller_stop()\| request_set_runmode' t.trace || fail "sim_closed: the log went into the trace"
if grep -q 'ket watch\|探索' t.trace; then fail "sim_closed: the routines' log is in the trace"; fi
try sim_unread 1 "binbot-sim: standard output could not be written: Broken pipe" unread "$sim" --quiet
summary_then sim_unread
try sim_trace_full 1 "binbot-sim: the trace could not be written to /dev/full: No space left on device" \
  sim.out "$sim" --quiet --trace /dev/full
summary_then sim_trace_full
try sim_no_folder 1 "binbot-sim: cannot write no/such/t.trace: No such file or directory" sim.out \
  "$sim" --trace no/such/t.trace
[ ! -s sim.out ] || fail "sim_no_folder: the routines ran"
refused sim_no_folder

try sim_two 2 "binbot-sim: --trace same and --svg same name the same file; each output needs one of its own" \
  sim.out "$sim" --trace same --svg same
[ ! -e same ] && [ ! -s sim.out ] || fail "sim_two: something ran"
refused sim_two
printf 'notify_url = https://127.0.0.1:9/api\nnotify_token = s3cret\n' >n.conf
cp n.conf n.kept
for opt in --trace --svg --html --audio; do
  try "sim_config$opt" 2 "binbot-sim: $opt ./n.conf would write over --config n.conf, which it reads" \
    sim.out "$sim" --config n.conf "$opt" ./n.conf
  cmp n.conf n.kept || fail "$opt wrote over the settings file"
done
try sim_stdout 2 "binbot-sim: standard output and --html log name the same file; each output needs one of its own" \
  log "$sim" --html log
# Files not made yet, named two ways.
mkdir d
try sim_not_yet 2 "binbot-sim: --svg d/x and --html ./d/../d/x name the same file; each output needs one of its own" \
  sim.out "$sim" --svg d/x --html ./d/../d/x
try sim_null 0 - sim.out "$sim" --quiet --trace /dev/null --svg /dev/null --html /dev/null
tail -n 1 sim_null.err | grep -q '^binbot-sim: 3 visits in ' || fail "sim_null: $(cat sim_null.err)"
"$sim" --quiet --visits 1 --trace >(cat >fifo.trace) </dev/null >/dev/null 2>fifo.err ||
  fail "a FIFO as the trace: $(cat fifo.err)"
for _ in $(seq 50); do [ -s fifo.trace ] && break; sleep 0.1; done
grep -q ' controller_stop() \|request_set_runmode' fifo.trace || fail "nothing came through the FIFO"

# ---- binbot-campaign ----
try campaign_full 1 "binbot-campaign: standard output could not be written: No space left on device" full \
  "$campaign" --scenarios 2 --jobs 1
try campaign_unread 1 "binbot-campaign: standard output could not be written: Broken pipe" unread \
  "$campaign" --scenarios 2 --jobs 1
try campaign_json_full 1 "binbot-campaign: the report could not be written to /dev/full: No space left on device" \
  campaign.out "$campaign" --scenarios 2 --jobs 1 --json /dev/full
tail -n 1 campaign.out | grep -q '^campaign: 2 scenarios, 0 invariant violations' || fail "no table before the error"
try campaign_json_folder 1 "binbot-campaign: cannot write no/such/r.json: No such file or directory" \
  campaign.out "$campaign" --scenarios 2 --jobs 1 --json no/such/r.json
[ ! -s campaign.out ] || fail "campaign_json_folder: scenarios ran before the refusal"
try campaign_trace_full 1 "binbot-campaign: the trace could not be written to /dev/full: No space left on device" \
  campaign.out "$campaign" --replay 3 --trace /dev/full
try campaign_trace_folder 1 "binbot-campaign: cannot write no/such/t: No such file or directory" \
  campaign.out "$campaign" --replay 3 --trace no/such/t
try campaign_two 2 "binbot-campaign: --json x and --trace x name the same file; each output needs one of its own" \
  campaign.out "$campaign" --replay 3 --json x --trace x
try campaign_list 1 "binbot-campaign: standard output could not be written: No space left on device" full \
  "$campaign" --list-faults
try campaign_help 1 "binbot-campaign: standard output could not be written: No space left on device" full \
  "$campaign" --help

# ---- test_light_sim: it may never end by itself, so standard output that
# cannot take a reading ends it.
light_env=(env BINBOT_SIM_SPEED=0)
try light_full 1 "test_light_sim: standard output could not be written: No space left on device" full \
  timeout 20 "${light_env[@]}" "$light"
try light_unread 1 "test_light_sim: standard output could not be written: Broken pipe" unread \
  timeout 20 "${light_env[@]}" "$light"
try light_seconds 1 "test_light_sim: standard output could not be written: Bad file descriptor" closed \
  "${light_env[@]}" BINBOT_SIM_SECONDS=3 "$light"
try light_trace 1 "test_light_sim: cannot write no/such/t: No such file or directory" light.out \
  "${light_env[@]}" BINBOT_SIM_TRACE=no/such/t "$light"
[ ! -s light.out ] || fail "light_trace: readings before the refusal"
try light_same 2 "test_light_sim: standard output and BINBOT_SIM_TRACE l.out name the same file; each output needs one of its own" \
  l.out "${light_env[@]}" BINBOT_SIM_TRACE=l.out "$light"
echo "outputs: ok"
