#!/usr/bin/env python3
"""whole_run.py -- binbot-sim's default run timed as a whole process.

  bench/whole_run.py [--runs N] PROGRAM [OTHER]

Runs PROGRAM (and OTHER, in turn with it, A B A B ...: a busy machine's
drift then falls on both alike) with no options, standard input from
/dev/null, after one warm-up run each, and prints each one's median wall
time, its pace (the summary's virtual seconds per wall second) and, with
OTHER, the median of the pairs' ratios PROGRAM/OTHER.
"""

import argparse
import re
import statistics
import subprocess
import sys
import time

SUMMARY = re.compile(r"^binbot-sim: \d+ visits? in ([0-9.]+) s:", re.M)


def run(program):
    start = time.perf_counter()
    done = subprocess.run([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, check=True, text=True)
    wall = time.perf_counter() - start
    virtual = SUMMARY.search(done.stderr)
    if not virtual:
        sys.exit(f"whole_run: no summary from {program}")
    return wall, float(virtual.group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=31)
    ap.add_argument("program")
    ap.add_argument("other", nargs="?")
    a = ap.parse_args()
    programs = [a.program] + ([a.other] if a.other else [])
    for p in programs:
        run(p)
    walls = {p: [] for p in programs}
    virtual = {}
    for _ in range(a.runs):
        for p in programs:
            wall, virtual[p] = run(p)
            walls[p].append(wall)
    for p in programs:
        median = statistics.median(walls[p])
        print(f"{p}: median wall {median * 1000:.1f} ms, {virtual[p] / median:,.0f} virtual s "
              f"per wall s ({a.runs} runs)")
    if a.other:
        ratios = [x / y for x, y in zip(walls[a.program], walls[a.other])]
        print(f"{a.program} / {a.other}: median of the pairs' ratios {statistics.median(ratios):.2f}")


if __name__ == "__main__":
    main()
