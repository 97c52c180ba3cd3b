#!/bin/sh
# How many visits lose their target over many seeds of binbot-sim runs.
#
# usage: scripts/sim-sweep.sh [SEEDS [JOBS]] -- [binbot-sim options]
#   SEEDS  seeds 1..SEEDS (default 300), or FIRST-LAST; JOBS runs at a time
#          (default 4)
# e.g.   scripts/sim-sweep.sh 300                      default runs, rendered
#        scripts/sim-sweep.sh 7000000-7000799          seeds no test uses
#        scripts/sim-sweep.sh 300 -- --camera geometric
#        scripts/sim-sweep.sh 5 -- --visits 1000
# Prints the visits run, those that lost their target and the share lost.
set -eu
seeds=300
jobs=4
if [ $# -gt 0 ] && [ "$1" != "--" ]; then seeds=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" != "--" ]; then jobs=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" = "--" ]; then shift; fi
sim=${BINBOT_SIM:-$(dirname "$0")/../build/sim/binbot-sim}
[ -x "$sim" ] || { echo "sim-sweep: no $sim (make build first, or set BINBOT_SIM)" >&2; exit 2; }
case $seeds in
  *-*) first=${seeds%%-*} last=${seeds#*-} ;;
  *) first=1 last=$seeds ;;
esac
export sim
seq "$first" "$last" | xargs -P "$jobs" -I{} sh -c '"$sim" --quiet --seed {} "$@" </dev/null 2>&1 >/dev/null | grep "^binbot-sim: [0-9]* visit"' sh "$@" |
  awk '{
         n += $2
         for (i = 1; i <= NF; i++) if ($(i + 1) == "target" && $(i + 2) ~ /^lost/) lost += $i
       }
       END { printf "%d visits, %d lost their target: %.1f%%\n", n, lost, n ? 100 * lost / n : 0 }'
