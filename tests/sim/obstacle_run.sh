#!/bin/sh
# A person standing in the robot's way during the approach: binbot-sim shows
# the avoidance lines, and the visit still ends collected.
set -eu
sim="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$sim" --seed 1 --visits 1 --camera geometric --obstacle 305,113,15,17,26 \
  </dev/null >"$dir/out" 2>"$dir/err"
for line in '前方超音波反応' ' 回避ルーチン開始' '回避モード : 後退' '障害物なしを確認' '復帰開始' '復帰終わり' 'ゴミの前まできた'; do
  grep -q "$line" "$dir/out" || { echo "missing log line: $line" >&2; exit 1; }
done
grep -q '^binbot-sim: 1 visit in .*: 1 collected;' "$dir/err"
# A malformed obstacle is refused with status 2.
if "$sim" --obstacle 1,2 </dev/null >/dev/null 2>&1; then echo "accepted --obstacle 1,2" >&2; exit 1; fi
echo "obstacle run: ok"
