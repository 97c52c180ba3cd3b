#!/bin/sh
# no_color.sh NAME=COMMAND...: each program as a user starts it, with its
# output into a pipe and, through script(1), on a terminal with NO_COLOR set:
# neither output may hold a colour (an SGR escape, ESC [ ... m). A COMMAND of
# a name that starts with "colour:" must show colour on a terminal without
# NO_COLOR, which shows that the terminal here is one a program colours.
# COMMAND is a shell command line; its output goes nowhere else.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "no_color: $*" >&2; exit 1; }
esc=$(printf '\033')

has_colour() { grep -q "$esc\[[0-9;]*m" "$1"; }

checked=0
for pair in "$@"; do
  name=${pair%%=*} command=${pair#*=}
  # In a pipe: never.
  env -u NO_COLOR TERM=xterm-256color sh -c "$command" </dev/null >"$dir/pipe" 2>&1 || true
  if has_colour "$dir/pipe"; then fail "$name writes colour into a pipe"; fi
  # On a terminal, with NO_COLOR: never.
  NO_COLOR=1 TERM=xterm-256color script -qec "$command" /dev/null </dev/null >"$dir/tty" 2>&1 || true
  if has_colour "$dir/tty"; then fail "$name writes colour on a terminal with NO_COLOR set"; fi
  [ -s "$dir/tty" ] || fail "$name wrote nothing on a terminal: the check saw nothing"
  case "$name" in
    colour:*)
      env -u NO_COLOR TERM=xterm-256color script -qec "$command" /dev/null </dev/null >"$dir/tty" 2>&1 || true
      has_colour "$dir/tty" || fail "$name shows no colour on a terminal without NO_COLOR"
      ;;
  esac
  checked=$((checked + 1))
done
echo "no_color: $checked programs: no colour in a pipe, none on a terminal with NO_COLOR"
