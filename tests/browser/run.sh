#!/bin/sh
# The replay page of the default run in headless Chromium, and its drawing
# in Chromium and in librsvg (make browser-test). Where binbot-sim has its
# voice, the page carries the run's sound too.
# Usage: run.sh BINBOT_SIM BINBOT_EXPAND_TRACE
set -eu
sim="$1"
expand="$2"
here=$(dirname "$0")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sound=""
[ -f "$(dirname "$sim")/binbot-sim-voice.so" ] && sound="$dir/run.wav"
BINBOT_SIM_POSE_DUMP="$dir/poses" BINBOT_SIM_POSE_EVERY=0.1 \
  "$sim" --html "$dir/run.html" --svg "$dir/run.svg" --trace "$dir/trace.folded" \
  ${sound:+--audio "$sound"} </dev/null >/dev/null 2>"$dir/err"
"$expand" "$dir/trace.folded" >"$dir/trace"
# Debian's python, whose packages hold the browser driver's bindings.
/usr/bin/python3 "$here/replay_page.py" "$dir/run.html" "$dir/poses" "$dir/trace" "$dir/err" $sound
/usr/bin/python3 "$here/drawing.py" "$dir/run.svg"
