#!/usr/bin/env python3
"""Every label of binbot-sim's drawing sits next to what it labels: an event's
letter on its mark, a time on the mark of the event it names, an obstacle's
time window by the obstacle. Checked in the drawing's own frame, where the
room's group maps the room (y up) onto the page (y down) and the labels,
drawn outside it to read upright, must be mapped the same way.

Events at one spot have their marks side by side, touching, and may share
a label: a time is next to its event when it is next to the row of marks its
event's mark belongs to. "Next to" is a distance, not a place: how far a
label may lie from its point (LABEL_REACH) leaves room for any placement
that keeps labels from hiding one another.

usage: label_places.py PROGRAM [ARGS...]   (an emulator may come first)
"""
import math
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
# Page units (1 cm of the room): how far a time or window label may lie
# from its mark or obstacle.
LABEL_REACH = 40.0
# A glyph's advance in a sans-serif face, as a share of the font size: a
# generous estimate of how far a text runs from its anchor.
GLYPH_WIDTH = 0.6

# Worlds with events and obstacles high and low in the room: a label drawn
# in the room's frame (y up) instead of the page's lands far from its point.
RUNS = [
    ["--seed", "1", "--visits", "1", "--obstacle", "305,113,15,17,26",
     "--obstacle", "550,370,10"],
    ["--visits", "3"],
]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def font_size(elem, inherited):
    return float(elem.get("font-size") or inherited)


def text_box(t, size):
    """The box a text covers on the page: (x0, y0, x1, y1)."""
    x, y = float(t.get("x")), float(t.get("y"))
    w = GLYPH_WIDTH * size * len(t.text or "")
    anchor = t.get("text-anchor") or "start"
    x0 = {"start": x, "middle": x - w / 2, "end": x - w}[anchor]
    return (x0, y - size, x0 + w, y)


def box_distance(px, py, box):
    x0, y0, x1, y1 = box
    dx = max(x0 - px, 0.0, px - x1)
    dy = max(y0 - py, 0.0, py - y1)
    return math.hypot(dx, dy)


def check_drawing(name, path):
    root = ET.parse(path).getroot()
    room = root.find(".//%sg[@id='room']" % SVG)
    m = re.fullmatch(r"translate\(([-0-9.]+),([-0-9.]+)\) scale\(1,-1\)", room.get("transform"))
    if not check(m is not None, "%s: the room's group maps the room with y up" % name):
        return
    tx, ty = float(m.group(1)), float(m.group(2))
    page = lambda x, y: (tx + x, ty - y)

    # The legend tells each event kind's letter.
    letter_of = {}
    legend = list(root.find(".//%sg[@id='legend']" % SVG))
    for a, b in zip(legend, legend[1:]):
        if a.tag == SVG + "text" and a.get("fill") == "#ffffff" and b.tag == SVG + "text":
            letter_of[b.text] = a.text

    marks = []  # (page x, page y, time s, letter)
    for g in room.iter(SVG + "g"):
        if g.get("class") != "event":
            continue
        tm = re.match(r"([0-9.]+) s ([a-z -]+):", g.find(SVG + "title").text)
        c = g.find(SVG + "circle")
        x, y = page(float(c.get("cx")), float(c.get("cy")))
        kind = tm.group(2)
        check(kind in letter_of, "%s: the legend has no letter for %s" % (name, kind))
        marks.append((x, y, float(tm.group(1)), letter_of.get(kind)))
    obstacles = {}
    for c in room.iter(SVG + "circle"):
        if c.get("class") == "obstacle":
            window = c.find(SVG + "title").text.removeprefix("obstacle, ")
            x, y = page(float(c.get("cx")), float(c.get("cy")))
            obstacles.setdefault(window, []).append((x, y, float(c.get("r"))))
    check(len(marks) >= 5, "%s: %d event marks, a run with several" % (name, len(marks)))
    # Rows of touching marks (radius 6.5, side by side 13 apart).
    row = list(range(len(marks)))
    def top(i):
        while row[i] != i:
            i = row[i]
        return i
    for i, a in enumerate(marks):
        for j, b in enumerate(marks[:i]):
            if math.hypot(a[0] - b[0], a[1] - b[1]) <= 13.5:
                row[top(i)] = top(j)
    row_of = lambda mk: [b for j, b in enumerate(marks) if top(j) == top(marks.index(mk))]

    labels = root.find(".//%sg[@id='labels']" % SVG)
    size0 = font_size(labels, 9)
    letters = times = windows = 0
    for t in labels.iter(SVG + "text"):
        size = font_size(t, size0)
        box = text_box(t, size)
        text = t.text or ""
        if t.get("fill") == "#ffffff":
            # A mark's letter: on its mark.
            letters += 1
            d, mark = min((box_distance(mk[0], mk[1], box), mk) for mk in marks)
            check(d <= 6.5 and mark[3] == text,
                  "%s: letter %s at %s,%s is %.1f off the nearest mark (%s at %.3f s)"
                  % (name, text, t.get("x"), t.get("y"), d, mark[3], mark[2]))
        elif text in obstacles:
            # An obstacle's window: by the obstacle.
            windows += 1
            d = min(box_distance(x, y, box) - r for x, y, r in obstacles[text])
            check(d <= LABEL_REACH, "%s: obstacle label %r lies %.1f from its obstacle"
                  % (name, text, d))
        elif re.fullmatch(r"[0-9]+\.[0-9] \S+(, [0-9]+\.[0-9] \S+)*", text):
            # Times: each by the row of marks of the event it names.
            for entry in text.split(", "):
                times += 1
                secs, letter = entry.split(" ")
                named = [mk for mk in marks if mk[3] == letter and abs(mk[2] - float(secs)) <= 0.051]
                if not check(named, "%s: label %r names no mark" % (name, entry)):
                    continue
                d = min(box_distance(b[0], b[1], box) for mk in named for b in row_of(mk))
                check(d <= LABEL_REACH, "%s: label %r at %s,%s lies %.1f from its mark"
                      % (name, entry, t.get("x"), t.get("y"), d))
        else:
            check(False, "%s: a label of no known kind: %r" % (name, text))
    check(letters == len(marks), "%s: %d letters for %d marks" % (name, letters, len(marks)))
    check(times == len(marks), "%s: %d times for %d marks" % (name, times, len(marks)))
    check(windows == sum(len(v) for v in obstacles.values()),
          "%s: %d obstacle labels for %d obstacles" % (name, windows, len(obstacles)))


def main():
    program = sys.argv[1:]
    if not program:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as d:
        for n, args in enumerate(RUNS):
            name = " ".join(args)
            svg = os.path.join(d, "run%d.svg" % n)
            r = subprocess.run(program + args + ["--quiet", "--svg", svg], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if check(r.returncode == 0, "%s: exit status %d: %s" % (name, r.returncode, r.stderr)):
                check_drawing(name, svg)
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("label places: ok")


main()
