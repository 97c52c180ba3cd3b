#!/usr/bin/env python3
"""Every label of binbot-sim's drawing sits next to what it labels, and none
hides another or what the drawing shows: an event's letter on its mark, a
time by the mark of the event it names (or joined to it by a leader line),
an obstacle's time window by the obstacle; no time or window over another
label, the path (its strokes, turns and rings), a mark, an item, an obstacle
or a wall. Checked in the drawing's own frame, where the room's group maps
the room (y up) onto the page (y down) and the labels, drawn outside it to
read upright, must be mapped the same way.

Events at one spot have their marks side by side, touching, and may share
a label: a time is next to its event when it is next to the row of marks its
event's mark belongs to. "Next to" is a distance, not a place: how far a
label may lie from its point (LABEL_REACH) leaves room for any placement
that keeps labels from hiding one another. A drawing with no room for some
times says so, and their marks keep them in their titles.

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
# The default run and a long one, every mark crowded by others, too. Each
# with whether every time must have found a place.
RUNS = [
    (["--seed", "1", "--visits", "1", "--obstacle", "305,113,15,17,26",
      "--obstacle", "550,370,10"], True),
    ([], True),
    (["--visits", "30"], False),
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


def segment_box(a, b, box):
    """Distance from segment ab to a box (0 if they meet)."""
    x0, y0, x1, y1 = box
    (ax, ay), (bx, by) = a, b
    # Meets: an end inside, or the segment crosses an edge.
    if box_distance(ax, ay, box) == 0 or box_distance(bx, by, box) == 0:
        return 0.0
    def cross(p, q, r, s):
        d = (q[0] - p[0]) * (s[1] - r[1]) - (q[1] - p[1]) * (s[0] - r[0])
        if d == 0:
            return False
        t = ((r[0] - p[0]) * (s[1] - r[1]) - (r[1] - p[1]) * (s[0] - r[0])) / d
        u = ((r[0] - p[0]) * (q[1] - p[1]) - (r[1] - p[1]) * (q[0] - p[0])) / d
        return 0 <= t <= 1 and 0 <= u <= 1
    corners = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    if any(cross(a, b, corners[i], corners[(i + 1) % 4]) for i in range(4)):
        return 0.0
    def point_segment(p):
        vx, vy = bx - ax, by - ay
        n = vx * vx + vy * vy
        t = max(0.0, min(1.0, ((p[0] - ax) * vx + (p[1] - ay) * vy) / n)) if n else 0.0
        return math.hypot(p[0] - ax - t * vx, p[1] - ay - t * vy)
    return min([box_distance(ax, ay, box), box_distance(bx, by, box)] + [point_segment(c) for c in corners])


def arc_points(d, page):
    """Points along an SVG path "Mx yAr r 0 large sweep x y" (in the room's
    frame), mapped onto the page."""
    v = [float(n) for n in re.findall(r"-?[0-9.]+", d)]
    (x1, y1), r, large, sweep, (x2, y2) = (v[0], v[1]), v[2], v[5], v[6], (v[7], v[8])
    # The centre, from the endpoints (SVG's own conversion, no rotation).
    mx, my = (x1 - x2) / 2, (y1 - y2) / 2
    k = math.sqrt(max(0.0, r * r / (mx * mx + my * my) - 1)) if mx or my else 0.0
    if large == sweep:
        k = -k
    cx, cy = k * my + (x1 + x2) / 2, -k * mx + (y1 + y2) / 2
    a1, a2 = math.atan2(y1 - cy, x1 - cx), math.atan2(y2 - cy, x2 - cx)
    span = a2 - a1
    if sweep and span < 0:
        span += 2 * math.pi
    if not sweep and span > 0:
        span -= 2 * math.pi
    return [page(cx + r * math.cos(a1 + span * i / 16), cy + r * math.sin(a1 + span * i / 16))
            for i in range(17)]


def check_drawing(name, path, all_placed):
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

    # What a time or window label must not cover: (kind, shape).
    strokes = []  # (a, b, half width)
    for pl in room.iter(SVG + "polyline"):
        pts = [page(*(float(v) for v in p.split(","))) for p in pl.get("points").split()]
        hw = float(pl.get("stroke-width")) / 2
        strokes += [(p, q, hw) for p, q in zip(pts, pts[1:])]
    for p in room.iter(SVG + "path"):
        if (p.get("class") or "").startswith("turn"):
            pts = arc_points(p.get("d"), page)
            strokes += [(a, b, float(p.get("stroke-width")) / 2) for a, b in zip(pts, pts[1:])]
    rings = []  # (x, y, r, half width)
    discs = []  # (x, y, r, what)
    for c in room.iter(SVG + "circle"):
        x, y = page(float(c.get("cx")), float(c.get("cy")))
        cls = c.get("class") or ""
        if cls == "stop":
            rings.append((x, y, float(c.get("r")), float(c.get("stroke-width")) / 2))
        else:
            discs.append((x, y, float(c.get("r")), cls or "mark"))
    w, h = float(room.find(SVG + "rect").get("width")), float(room.find(SVG + "rect").get("height"))
    corners = [page(0, 0), page(w, 0), page(w, h), page(0, h)]
    strokes += [(corners[i], corners[(i + 1) % 4], 1.5) for i in range(4)]
    leaders = [((float(l.get("x1")), float(l.get("y1"))), (float(l.get("x2")), float(l.get("y2"))))
               for l in root.iter(SVG + "line") if l.get("class") == "leader"]
    placed = []  # (box, text)

    def clear(box, text):
        """The label's box over nothing it must leave seen."""
        for other, o in placed:
            check(not (box[0] < other[2] and other[0] < box[2] and box[1] < other[3] and other[1] < box[3]),
                  "%s: label %r over label %r" % (name, text, o))
        for a, b, hw in strokes:
            if not check(segment_box(a, b, box) >= hw, "%s: label %r over the path or a wall near %.0f,%.0f"
                         % (name, text, a[0], a[1])):
                break
        for x, y, r, hw in rings:
            far = max(math.hypot(cx - x, cy - y) for cx in (box[0], box[2]) for cy in (box[1], box[3]))
            check(box_distance(x, y, box) >= r + hw or far <= r - hw,
                  "%s: label %r over the ring at %.0f,%.0f" % (name, text, x, y))
        for x, y, r, what in discs:
            check(box_distance(x, y, box) >= r, "%s: label %r over the %s at %.0f,%.0f" % (
                name, text, what, x, y))
        placed.append((box, text))

    def joined(box, near):
        """A leader line from the box to one of the points near."""
        # (The line ends at the label's box and at the edge of the marks'
        # row, a mark's radius and a little from its centre.)
        return any(box_distance(a[0], a[1], box) <= 4 and
                   min(math.hypot(b[0] - p[0], b[1] - p[1]) for p in near) <= 11 for a, b in leaders)

    labels = root.find(".//%sg[@id='labels']" % SVG)
    size0 = font_size(labels, 9)
    letters = times = windows = 0
    # The lines of one label: one below the other at the same x.
    groups = []
    for t in labels.iter(SVG + "text"):
        last = groups[-1][-1] if groups else None
        if (last is not None and t.get("fill") != "#ffffff" and last.get("fill") != "#ffffff" and
                t.get("x") == last.get("x") and 0 < float(t.get("y")) - float(last.get("y")) <= 12):
            groups[-1].append(t)
        else:
            groups.append([t])
    for group in groups:
        t = group[0]
        size = font_size(t, size0)
        boxes = [text_box(x, size) for x in group]
        box = (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes),
               max(b[3] for b in boxes))
        text = " / ".join(x.text or "" for x in group)
        if t.get("fill") == "#ffffff":
            # A mark's letter: on its mark.
            letters += 1
            # (Marks of nearby spots may lie over one another.)
            d = min((box_distance(mk[0], mk[1], box) for mk in marks if mk[3] == text), default=math.inf)
            check(d <= 6.5, "%s: letter %s at %s,%s is %.1f off the nearest mark of its kind"
                  % (name, text, t.get("x"), t.get("y"), d))
        elif text in obstacles:
            # An obstacle's window: by the obstacle.
            windows += 1
            d = min(box_distance(x, y, box) - r for x, y, r in obstacles[text])
            check(d <= LABEL_REACH or joined(box, [(x, y) for x, y, _ in obstacles[text]]),
                  "%s: obstacle label %r lies %.1f from its obstacle" % (name, text, d))
            clear(box, text)
        elif all(re.fullmatch(r"[0-9]+\.[0-9] \S+(, [0-9]+\.[0-9] \S+)*", x.text or "") for x in group):
            # Times: each by the row of marks of the event it names.
            for entry in ", ".join(x.text for x in group).split(", "):
                times += 1
                secs, letter = entry.split(" ")
                named = [mk for mk in marks if mk[3] == letter and abs(mk[2] - float(secs)) <= 0.051]
                if not check(named, "%s: label %r names no mark" % (name, entry)):
                    continue
                row_pts = [(b[0], b[1]) for mk in named for b in row_of(mk)]
                d = min(box_distance(x, y, box) for x, y in row_pts)
                check(d <= LABEL_REACH or joined(box, row_pts),
                      "%s: label %r at %s,%s lies %.1f from its mark"
                      % (name, entry, t.get("x"), t.get("y"), d))
            clear(box, text)
        else:
            check(False, "%s: a label of no known kind: %r" % (name, text))
    check(letters == len(marks), "%s: %d letters for %d marks" % (name, letters, len(marks)))
    note = root.find(".//%stext[@id='left-out']" % SVG)
    if all_placed or note is None:
        check(note is None, "%s: times left out: %s" % (name, note.text if note is not None else ""))
        check(times == len(marks), "%s: %d times for %d marks" % (name, times, len(marks)))
    else:
        m = re.match(r"times of (\d+) of (\d+) places", note.text)
        check(m and 0 < int(m.group(1)) <= int(m.group(2)) and times < len(marks),
              "%s: the note %r for %d of %d times" % (name, note.text, times, len(marks)))
    check(windows == sum(len(v) for v in obstacles.values()),
          "%s: %d obstacle labels for %d obstacles" % (name, windows, len(obstacles)))


def main():
    program = sys.argv[1:]
    if not program:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as d:
        for n, (args, all_placed) in enumerate(RUNS):
            name = " ".join(args) or "the default run"
            svg = os.path.join(d, "run%d.svg" % n)
            r = subprocess.run(program + args + ["--quiet", "--svg", svg], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if check(r.returncode == 0, "%s: exit status %d: %s" % (name, r.returncode, r.stderr)):
                check_drawing(name, svg, all_placed)
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("label places: ok")


main()
