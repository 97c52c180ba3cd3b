#!/bin/sh
# The same seed gives the same stdout, byte for byte; other seeds differ.
set -eu
sim="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for seed in 7 11; do
  "$sim" --seed "$seed" --trace "$dir/trace.$seed.a" >"$dir/out.$seed.a" 2>"$dir/err.$seed.a"
  "$sim" --seed "$seed" --trace "$dir/trace.$seed.b" >"$dir/out.$seed.b" 2>"$dir/err.$seed.b"
  cmp "$dir/out.$seed.a" "$dir/out.$seed.b"
  cmp "$dir/trace.$seed.a" "$dir/trace.$seed.b"
  grep -q '巡回ルーチン終了' "$dir/out.$seed.a"
  # stdout is the routines' log alone: no simulator line in it.
  if grep -q '^\[sim' "$dir/out.$seed.a"; then echo "simulator line on stdout" >&2; exit 1; fi
  grep -q '^\[sim' "$dir/err.$seed.a"
done
if cmp -s "$dir/out.7.a" "$dir/out.11.a"; then echo "seeds 7 and 11 gave the same run" >&2; exit 1; fi
echo "determinism: ok"
