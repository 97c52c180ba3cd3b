#!/bin/sh
# binbot-sim --config: a good settings file is taken, a bad one stops the
# program before it runs, with one line that does not repeat the token; a
# path that is no regular file is refused at once.
set -eu
sim="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
secret=Zq8wP3nV7xK2mR5tY9bL4cH6jD1fG0sA8eU3iO7pQ2k
# What a failure may show of stderr: never the token.
show() { sed "s/$secret/<secret>/g" "$dir/err" >&2; }

printf '# robot\nnotify_url = https://127.0.0.1:9/api/notify\nnotify_token = %s\n' "$secret" >"$dir/good.conf"
chmod 600 "$dir/good.conf"
"$sim" --quiet --visits 1 --camera geometric --config "$dir/good.conf" >"$dir/out" 2>"$dir/err"
grep -q '巡回ルーチン終了' "$dir/out"
if grep -q 'settings file' "$dir/err"; then show; exit 1; fi

# Readable by others: one warning, and the run goes on.
chmod 644 "$dir/good.conf"
"$sim" --quiet --visits 1 --camera geometric --config "$dir/good.conf" >"$dir/out" 2>"$dir/err"
grep -q '巡回ルーチン終了' "$dir/out"
[ "$(grep -c 'settings file' "$dir/err")" -eq 1 ] || { show; exit 1; }
grep -q "good.conf holds notify_token and can be read by others than its owner" "$dir/err" || { show; exit 1; }
if grep -q "$secret" "$dir/err"; then echo "the token was printed" >&2; exit 1; fi

# refused FILE TEXT: exit status 1 before the routines run, one line on
# stderr holding TEXT, and not the token.
refused() {
  status=0
  timeout 10 "$sim" --quiet --config "$1" >"$dir/out" 2>"$dir/err" || status=$?
  [ "$status" -eq 1 ] || { echo "--config $1: exit status $status, not 1" >&2; show; exit 1; }
  [ ! -s "$dir/out" ] || { echo "the routines ran after --config $1" >&2; exit 1; }
  [ "$(wc -l <"$dir/err")" -eq 1 ] || { show; exit 1; }
  grep -qF "$2" "$dir/err" || { show; exit 1; }
  if grep -q "$secret" "$dir/err"; then echo "the token was printed" >&2; exit 1; fi
}

printf 'notify_url = https://127.0.0.1:9/api/notify\nnotify_token: %s\n' "$secret" >"$dir/bad.conf"
refused "$dir/bad.conf" "bad.conf: line 2: expected key = value"
printf 'notify_url = https://127.0.0.1:9/api/notify\nnotify_tokn = %s\n' "$secret" >"$dir/typo.conf"
refused "$dir/typo.conf" "typo.conf: line 2: not a known setting"
refused "$dir/missing.conf" "missing.conf: No such file or directory"
mkfifo "$dir/fifo.conf"
refused "$dir/fifo.conf" "fifo.conf: not a regular file"
refused "$dir" "$dir: not a regular file"
refused /dev/zero "/dev/zero: not a regular file"
echo "sim --config: ok"
