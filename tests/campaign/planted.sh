#!/bin/sh
# planted.sh PROGRAM INVARIANT N: a campaign built with a planted fault
# catches it within N scenarios: exit status 1, the invariant's count above
# 0 in the JSON report, a replay command, and the last line in its form. It
# stops at the first scenario that shows a violation.
set -eu
prog=$1 invariant=$2 n=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
"$prog" --scenarios "$n" --jobs 2 --stop-on-violation --json "$dir/report.json" >"$dir/out" 2>"$dir/err" || status=$?
if [ "$status" -ne 1 ]; then
  echo "planted fault: exit status $status, expected 1"; tail -5 "$dir/out" "$dir/err"; exit 1
fi
tail -n 1 "$dir/out" | grep -Eq "^campaign: [0-9]+ scenarios, [1-9][0-9]* invariant violations(;|$)" ||
  { echo "last line: $(tail -n 1 "$dir/out")"; exit 1; }
python3 - "$dir/report.json" "$invariant" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
count = report["invariants"][sys.argv[2]]
assert count > 0, f"planted fault not caught: {sys.argv[2]!r} has {count} violations"
first = [v for v in report["violations"] if v["invariant"] == sys.argv[2]][0]
assert first["replay"] == f"binbot-campaign --replay {first['scenario']}", first
print(f"caught: {count} violation(s) of {sys.argv[2]!r}, first in scenario {first['scenario']}")
PY
grep -q "binbot-campaign --replay " "$dir/out"
