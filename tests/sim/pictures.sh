#!/usr/bin/env bash
# binbot-sim's drawing and replay page of a run, checked against the
# simulator's own pose dump, trace and narration of that run; a run with
# pictures prints the same routines' log as one without and draws the same
# pictures with --quiet, the key watch's lines where they always are; a quit
# key still leaves both pictures.
# Usage: pictures.sh CASE PROGRAM [ARGS...] (an emulator may come first);
# CASE: default, obstacle, quit or unwritable, one CTest test each; a case
# with a trace needs BINBOT_EXPAND_TRACE, the command that writes out its
# folded repeats.
set -euo pipefail
case_name="$1"
shift
sim=("$@")
check="$(dirname "$0")/check_pictures.py"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "pictures: $*" >&2; exit 1; }
# The quiet twin's key watch is held back before its first read, as a busy
# machine may hold a thread back: the run waits for it, so that its lines
# come where they always come and the page is the same byte for byte.
delayed=(env BINBOT_SIM_KEY_WATCH_DELAY=0.3)
run() {  # NAME trace|notrace OPTIONS...
  local name="$1" traced="$2" trace=()
  [ "$traced" = trace ] && trace=(--trace "$dir/$name/trace.folded")
  shift 2
  mkdir -p "$dir/$name"
  BINBOT_SIM_POSE_DUMP="$dir/$name/poses" BINBOT_SIM_POSE_EVERY=0.1 \
    "${sim[@]}" --svg "$dir/$name/run.svg" --html "$dir/$name/run.html" "${trace[@]}" \
    "$@" </dev/null >"$dir/$name/out" 2>"$dir/$name/err"
  if [ "$traced" = trace ]; then
    ${BINBOT_EXPAND_TRACE:?the trace expander} "$dir/$name/trace.folded" >"$dir/$name/trace"
  fi
  python3 "$check" "$dir/$name"
  # What a run records never depends on what it prints: --quiet draws the
  # same pictures.
  mkdir -p "$dir/$name/quiet"
  [ "$traced" = trace ] && trace=(--trace "$dir/$name/quiet/trace.folded")
  BINBOT_SIM_POSE_DUMP="$dir/$name/quiet/poses" BINBOT_SIM_POSE_EVERY=0.1 \
    "${delayed[@]}" "${sim[@]}" --quiet --svg "$dir/$name/quiet/run.svg" \
    --html "$dir/$name/quiet/run.html" "${trace[@]}" "$@" </dev/null >/dev/null 2>&1
  cmp "$dir/$name/run.svg" "$dir/$name/quiet/run.svg" || fail "$name: --quiet changed run.svg"
  cmp "$dir/$name/run.html" "$dir/$name/quiet/run.html" || fail "$name: --quiet changed run.html"
  "${delayed[@]}" "${sim[@]}" "$@" </dev/null >"$dir/$name/plain" 2>/dev/null
  cmp "$dir/$name/out" "$dir/$name/plain" || fail "$name: the pictures changed stdout"
}
case "$case_name" in
default)
  # The default run: three visits, the full bin and its notification.
  run default notrace
  ;;
obstacle)
  # The approach meets a person: the avoidance manoeuvre.
  run obstacle trace --seed 1 --visits 1 --obstacle 305,113,15,17,26
  ;;
quit)
  # A q at once: the run ends at its start, the pictures are written all
  # the same, with the quit in them.
  printf 'q\n' | "${sim[@]}" --quiet --svg "$dir/quit.svg" --html "$dir/quit.html" \
    >/dev/null 2>"$dir/quit.err" || fail "quit run: exit status $?"
  grep -q 'quit' "$dir/quit.err" || fail "quit run: not ended by the key"
  python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' "$dir/quit.svg"
  grep -Eq '<title>[0-9.]+ s quit: ' "$dir/quit.svg" || fail "quit run: no quit marker"
  grep -q '"quit key: the run ends"' "$dir/quit.html" || fail "quit run: no quit on the page"
  # A key that is no UTF-8, echoed by the key watch into the page's log:
  # the page and the drawing stay UTF-8, the byte shown as U+FFFD.
  printf '\xff' | "${sim[@]}" --quiet --visits 1 --svg "$dir/key.svg" --html "$dir/key.html" \
    >/dev/null 2>"$dir/key.err" || fail "0xFF key run: exit status $?"
  python3 - "$dir/key.svg" "$dir/key.html" <<'PY' || fail "0xFF key: the pictures are no UTF-8"
import sys, xml.etree.ElementTree as E
E.parse(sys.argv[1])
page = open(sys.argv[2], "rb").read().decode("utf-8")
sys.exit("ket pushed  key=\ufffd" not in page)
PY
  ;;
unwritable)
  # A picture that cannot be written fails the run before it starts.
  for opt in --svg --html; do
    if "${sim[@]}" "$opt" "$dir/no/such/dir/run" </dev/null >/dev/null 2>"$dir/err.bad"; then
      fail "ran with an unwritable $opt"
    fi
    grep -q "cannot write $dir/no/such/dir/run" "$dir/err.bad" || fail "$opt: no reason given"
  done
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
echo "pictures $case_name: ok"
