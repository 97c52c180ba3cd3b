#!/bin/sh
# man.sh MAN_DIR [PROGRAM=PATH]...: the manual pages made in MAN_DIR, each
# rendered by man(1) as a reader would see it: it renders without a
# complaint, has the sections a reader looks for, and names every option
# that the program's own --help lists (PATH runs the program). A page
# without a PROGRAM=PATH (test_light, which has no --help) must say that it
# takes no options.
set -eu
mandir=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "man: $*" >&2; exit 1; }

# render PAGE: the page as text, no hyphenation or justification (so that
# an option is never split at a line end).
render() {
  LC_ALL=C MANWIDTH=100 man --nh --nj -l "$1" 2>"$dir/man.err" || { cat "$dir/man.err" >&2; fail "$1 does not render"; }
  [ ! -s "$dir/man.err" ] || { cat "$dir/man.err" >&2; fail "$1 renders with complaints"; }
}

pages=0
for page in "$mandir"/*.1; do
  [ -f "$page" ] || continue
  pages=$((pages + 1))
  name=$(basename "$page" .1)
  render "$page" >"$dir/$name.txt"
  for section in NAME SYNOPSIS DESCRIPTION FILES ENVIRONMENT 'EXIT STATUS' EXAMPLES; do
    grep -qx "$section" "$dir/$name.txt" || fail "$name.1 has no $section section"
  done
  grep -A1 -x NAME "$dir/$name.txt" | grep -q "^ *$name - " || fail "$name.1: its NAME is not \"$name - ...\""
done
[ "$pages" -gt 0 ] || fail "no manual page in $mandir"

for pair in "$@"; do
  name=${pair%%=*} program=${pair#*=}
  [ -f "$mandir/$name.1" ] || fail "no manual page for $name"
  "$program" --help >"$dir/help" 2>&1 || fail "$name --help failed"
  # Every long option --help names, in its option lines or its synopsis.
  grep -oE '(^|[][ ,|])--[a-z][a-z0-9-]*' "$dir/help" | sed 's/^[][ ,|]//' | sort -u >"$dir/options"
  [ -s "$dir/options" ] || [ "$name" = binbot-expand-trace ] || fail "$name --help lists no option"
  while read -r option; do
    grep -qE -- "(^|[^a-z0-9-])$option([^a-z0-9-]|\$)" "$dir/$name.txt" ||
      fail "$name.1 does not name $option, which $name --help lists"
  done <"$dir/options"
done
sed -n '/^OPTIONS$/,/^[A-Z]/p' "$dir/test_light.txt" | grep -q 'arguments are ignored' ||
  fail "test_light.1 does not say that its arguments are ignored"
echo "man: $pages pages render, each with its sections and every option of its --help"
