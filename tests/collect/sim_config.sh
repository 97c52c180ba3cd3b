#!/bin/sh
# binbot-sim --config: a good settings file is taken, a bad one stops the
# program before it runs, with one line that does not repeat the token.
set -eu
sim="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
secret=Zq8wP3nV7xK2mR5tY9bL4cH6jD1fG0sA8eU3iO7pQ2k

printf '# robot\nnotify_url = https://127.0.0.1:9/api/notify\nnotify_token = %s\n' "$secret" >"$dir/good.conf"
"$sim" --quiet --config "$dir/good.conf" >"$dir/out" 2>"$dir/err"
grep -q '巡回ルーチン終了' "$dir/out"

printf 'notify_url = https://127.0.0.1:9/api/notify\nnotify_token: %s\n' "$secret" >"$dir/bad.conf"
if "$sim" --quiet --config "$dir/bad.conf" >"$dir/out" 2>"$dir/err"; then
  echo "a bad settings file was accepted" >&2; exit 1
fi
[ ! -s "$dir/out" ] || { echo "the routines ran after a bad settings file" >&2; exit 1; }
[ "$(wc -l <"$dir/err")" -eq 1 ] || { cat "$dir/err" >&2; exit 1; }
grep -q "bad.conf: line 2: expected key = value" "$dir/err"
if grep -q "$secret" "$dir/err"; then echo "the token was printed" >&2; exit 1; fi

if "$sim" --quiet --config "$dir/missing.conf" >"$dir/out" 2>"$dir/err"; then
  echo "a missing settings file was accepted" >&2; exit 1
fi
grep -q "missing.conf: No such file or directory" "$dir/err"
echo "sim --config: ok"
