#!/usr/bin/env bash
# A picture that opens but cannot be written whole (a full device), with a
# trace or without one: the run still tells its summary, one line names the
# picture and the reason, the exit status is 1, and the other picture is
# still written whole.
# Usage: unwritable_picture.sh PROGRAM [ARGS...] (an emulator may come first).
set -euo pipefail
sim=("$@")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "unwritable_picture: $*" >&2; exit 1; }
[ -w /dev/full ] || { echo "no /dev/full: skipped"; exit 77; }
declare -A other=([--svg]=--html [--html]=--svg)
declare -A ending=([--svg]='</svg>' [--html]='</html>')
for opt in --svg --html; do
  for traced in no yes; do
    what="$opt /dev/full, traced: $traced"
    trace=()
    [ "$traced" = yes ] && trace=(--trace "$dir/trace")
    rm -f "$dir/other"
    rc=0
    "${sim[@]}" --seed 7 --visits 1 --camera geometric --quiet "$opt" /dev/full \
      "${other[$opt]}" "$dir/other" "${trace[@]}" </dev/null >"$dir/out" 2>"$dir/err" || rc=$?
    [ "$rc" -eq 1 ] || fail "$what: exit status $rc"
    grep -q '^binbot-sim: 1 visit in ' "$dir/err" || fail "$what: no summary"
    [ "$(grep -c '/dev/full' "$dir/err")" -eq 1 ] || fail "$what: not one line naming the picture"
    grep -q '/dev/full: No space left on device$' "$dir/err" || fail "$what: no reason given"
    [ "$(tail -n 1 "$dir/other")" = "${ending[${other[$opt]}]}" ] ||
      fail "$what: the ${other[$opt]} picture is not whole"
    if [ "$traced" = yes ]; then
      grep -q 'request_set_runmode' "$dir/trace" || fail "$what: the trace is not written"
    fi
  done
done
echo "unwritable picture: ok"
