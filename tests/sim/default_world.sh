#!/usr/bin/env bash
# The default world (make run): the lid, then the full bin of the second
# visit with its one notification, the return after it.
# Usage: default_world.sh PROGRAM [ARGS...] (an emulator may come first).
set -euo pipefail
sim=("$@")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"${sim[@]}" >"$dir/out" 2>"$dir/err" </dev/null
for line in 'ゴミの前まできた' 'ふた開いた' 'ふた閉じた' '満杯だった' '満杯中' '満杯じゃない'; do
  grep -q "$line" "$dir/out" || { echo "default run: no '$line'" >&2; exit 1; }
done
grep -q '^binbot-sim: 3 visits in .*; 1 full-bin report: 1 not sent, no service configured;' "$dir/err"
echo "default world: ok"
