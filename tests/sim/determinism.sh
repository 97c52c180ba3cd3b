#!/bin/sh
# The same seed gives the same stdout, byte for byte; other seeds differ.
set -eu
sim="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The key watch's lines come from a thread of its own, at no fixed place in
# the log: only the routines' lines are compared.
routines_log() { grep -Ev '^(ket|key_watch) ' "$1" || true; }
for seed in 7 11; do
  "$sim" --seed "$seed" --trace "$dir/trace.$seed.a" >"$dir/out.$seed.a" 2>"$dir/err.$seed.a" </dev/null
  "$sim" --seed "$seed" --trace "$dir/trace.$seed.b" >"$dir/out.$seed.b" 2>"$dir/err.$seed.b" </dev/null
  routines_log "$dir/out.$seed.a" >"$dir/log.$seed.a"
  routines_log "$dir/out.$seed.b" >"$dir/log.$seed.b"
  cmp "$dir/log.$seed.a" "$dir/log.$seed.b"
  cmp "$dir/trace.$seed.a" "$dir/trace.$seed.b"
  grep -q '巡回ルーチン終了' "$dir/out.$seed.a"
  # Whole visits, each ending with the return to the route; the summary.
  for line in '追跡ルーチン開始' '巡回ルートへ戻る'; do
    grep -q "$line" "$dir/out.$seed.a" || { echo "seed $seed: no '$line'" >&2; exit 1; }
  done
  grep -q '^binbot-sim: 3 visits in ' "$dir/err.$seed.a"
  # stdout is the routines' log alone: no simulator line in it.
  if grep -q '^\[sim' "$dir/out.$seed.a"; then echo "simulator line on stdout" >&2; exit 1; fi
  grep -q '^\[sim' "$dir/err.$seed.a"
done
if cmp -s "$dir/log.7.a" "$dir/log.11.a"; then echo "seeds 7 and 11 gave the same run" >&2; exit 1; fi
# The default world (make run): the lid, then the full bin of the second
# visit with its one notification, the return after it.
"$sim" >"$dir/out.default" 2>"$dir/err.default" </dev/null
for line in 'ゴミの前まできた' 'ふた開いた' 'ふた閉じた' '満杯だった' '満杯中' '満杯じゃない'; do
  grep -q "$line" "$dir/out.default" || { echo "default run: no '$line'" >&2; exit 1; }
done
grep -q '^binbot-sim: 3 visits in .*; 1 full-bin report to the notification service;' "$dir/err.default"
echo "determinism: ok"
