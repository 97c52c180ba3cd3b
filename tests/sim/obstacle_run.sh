#!/usr/bin/env bash
# A person standing in the robot's way during the approach: binbot-sim shows
# the avoidance lines, and the visit still ends collected.
# Usage: obstacle_run.sh PROGRAM [ARGS...] (an emulator may come first).
set -euo pipefail
sim=("$@")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"${sim[@]}" --seed 1 --visits 1 --camera geometric --obstacle 305,113,15,17,26 \
  </dev/null >"$dir/out" 2>"$dir/err"
for line in '前方超音波反応' ' 回避ルーチン開始' '回避モード : 後退' '障害物なしを確認' '復帰開始' '復帰終わり' 'ゴミの前まできた'; do
  grep -q "$line" "$dir/out" || { echo "missing log line: $line" >&2; exit 1; }
done
grep -q '^binbot-sim: 1 visit in .*: 1 collected;' "$dir/err"
# A malformed obstacle is refused with status 2 and one line that says why.
rc=0
"${sim[@]}" --obstacle 1,2 </dev/null >"$dir/out.bad" 2>"$dir/err.bad" || rc=$?
[ "$rc" -eq 2 ] || { echo "--obstacle 1,2: status $rc" >&2; exit 1; }
[ ! -s "$dir/out.bad" ] || { echo "--obstacle 1,2: output on stdout" >&2; exit 1; }
[ "$(wc -l <"$dir/err.bad")" -eq 1 ] || { echo "--obstacle 1,2: not one line" >&2; exit 1; }
grep -q '^binbot-sim: --obstacle 1,2: not allowed; X,Y,R or X,Y,R,FROM,UNTIL' "$dir/err.bad"
# An obstacle on the robot's start pose is refused the same way; one beside
# it is not. The start pose is the one the seed draws, read from the first
# simulator line.
"${sim[@]}" --seed 3 --visits 1 --camera geometric </dev/null >/dev/null 2>"$dir/err.start"
read -r x y < <(sed -n '1s/^\[sim *[0-9.]* s | *\([0-9.-]*\), *\([0-9.-]*\) .*/\1 \2/p' "$dir/err.start")
[ -n "$x" ] && [ -n "$y" ] || { echo "no start pose in: $(head -n 1 "$dir/err.start")" >&2; exit 1; }
rc=0
"${sim[@]}" --seed 3 --visits 1 --camera geometric --obstacle "$x,$y,10" </dev/null >"$dir/out.on" 2>"$dir/err.on" || rc=$?
[ "$rc" -eq 2 ] || { echo "obstacle on the start pose: status $rc" >&2; exit 1; }
[ "$(wc -l <"$dir/err.on")" -eq 1 ] || { echo "obstacle on the start pose: not one line" >&2; exit 1; }
grep -q "^binbot-sim: --obstacle [0-9.]*,[0-9.]*,10 stands on the robot's start pose" "$dir/err.on"
"${sim[@]}" --seed 3 --visits 1 --camera geometric --obstacle "$x,$y,10,5,6" </dev/null >/dev/null 2>&1 ||
  { echo "an obstacle that comes later was refused" >&2; exit 1; }
echo "obstacle run: ok"
