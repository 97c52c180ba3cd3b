#!/bin/sh
# sim_reads_given_files_only.sh SIM: binbot-sim reads no settings file it was
# not given. A notify.conf in the user's configuration folder, naming a
# service, must leave the simulated run unconfigured: a test or a simulated
# run never reaches someone's real service.
set -eu
sim="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/xdg/binbot" "$dir/home/.config/binbot"
for d in "$dir/xdg/binbot" "$dir/home/.config/binbot"; do
  printf 'notify_url = http://127.0.0.1:9/api/notify\nnotify_token = t\n' >"$d/notify.conf"
  chmod 600 "$d/notify.conf"
done
# Two visits: the default run's bin is full on the second, so a service
# would be asked.
env -u BINBOT_NOTIFY_URL -u BINBOT_NOTIFY_TOKEN HOME="$dir/home" XDG_CONFIG_HOME="$dir/xdg" \
  "$sim" --quiet --visits 2 --camera geometric </dev/null >"$dir/out" 2>"$dir/err"
grep -q 'bin full' "$dir/err" || { cat "$dir/err" >&2; echo "the bin was not full" >&2; exit 1; }
if grep -q 'notify.conf' "$dir/err" || ! grep -q 'notify: notifications are not configured' "$dir/err"; then
  cat "$dir/err" >&2
  echo "binbot-sim read a settings file it was not given" >&2
  exit 1
fi
echo "sim reads given files only: ok"
