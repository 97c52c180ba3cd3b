#!/bin/sh
# docs_drawing.sh DRAWING PROGRAM [ARGS...]: the committed drawing of the
# default run is the one `make docs` draws today (an emulator may come
# before the program).
set -eu
drawing=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" --svg "$out" </dev/null >/dev/null 2>/dev/null
cmp -s "$drawing" "$out" || { echo "$drawing is stale: make docs draws it anew"; exit 1; }
