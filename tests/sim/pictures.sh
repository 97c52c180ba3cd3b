#!/bin/sh
# binbot-sim's drawing and replay page of a run, checked against the
# simulator's own pose dump, trace and narration of that run; and a run with
# pictures prints the same routines' log as one without.
set -eu
sim="$1"
check="$(dirname "$0")/check_pictures.py"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
routines_log() { grep -Ev '^(ket|key_watch) ' "$1" || true; }
run() {  # name, trace or notrace, options...
  name="$1"
  trace=""
  [ "$2" = trace ] && trace="--trace $dir/$name/trace"
  shift 2
  mkdir -p "$dir/$name"
  # shellcheck disable=SC2086
  BINBOT_SIM_POSE_DUMP="$dir/$name/poses" BINBOT_SIM_POSE_EVERY=0.1 \
    "$sim" --svg "$dir/$name/run.svg" --html "$dir/$name/run.html" $trace \
    "$@" </dev/null >"$dir/$name/out" 2>"$dir/$name/err"
  python3 "$check" "$dir/$name"
  "$sim" "$@" </dev/null >"$dir/$name/plain" 2>/dev/null
  routines_log "$dir/$name/out" >"$dir/$name/out.log"
  routines_log "$dir/$name/plain" >"$dir/$name/plain.log"
  cmp "$dir/$name/out.log" "$dir/$name/plain.log"
}
# The default run: three visits, the full bin and its notification.
run default notrace
# The approach meets a person: the avoidance manoeuvre.
run obstacle trace --seed 1 --visits 1 --obstacle 305,113,15,17,26
# A picture that cannot be written fails the run before it starts.
if "$sim" --svg "$dir/no/such/dir/run.svg" </dev/null >/dev/null 2>"$dir/err.bad"; then
  echo "ran with an unwritable --svg" >&2
  exit 1
fi
grep -q "cannot write $dir/no/such/dir/run.svg" "$dir/err.bad"
echo "pictures: ok"
