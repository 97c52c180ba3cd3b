#!/usr/bin/env python3
"""Checks binbot-sim's drawing (--svg) and the data of its replay page (--html)
against what the simulator itself says about the same run: the world's pose
dump, the trace of service calls, the narration on stderr, the summary and the
routines' stdout.

usage: check_pictures.py DIR   (DIR holds run.svg run.html poses trace out err)
"""
import json
import math
import re
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
# The SVG 1.1 elements the drawing may use.
SVG11 = {"svg", "g", "title", "desc", "defs", "rect", "line", "circle", "polyline", "path",
         "text", "tspan", "clipPath"}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    L = dx * dx + dy * dy
    f = 0.0 if L == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / L))
    return math.hypot(px - (ax + f * dx), py - (ay + f * dy))


def poly_dist(px, py, pts):
    if len(pts) == 1:
        return math.hypot(px - pts[0][0], py - pts[0][1])
    return min(seg_dist(px, py, *pts[i], *pts[i + 1]) for i in range(len(pts) - 1))


def load(d):
    run = {}
    run["poses"] = [tuple(float(v) for v in l.split()[:4]) for l in open(d + "/poses")]
    # Only a short run brings its trace: a long one's is large.
    try:
        run["trace"] = open(d + "/trace", encoding="utf-8").read().splitlines()
    except FileNotFoundError:
        run["trace"] = None
    run["err"] = open(d + "/err", encoding="utf-8").read().splitlines()
    run["out"] = open(d + "/out", encoding="utf-8", newline="").read()
    return run


def trace_times(run, call):
    """Virtual times (us) of the trace's calls that start with call."""
    out = []
    for line in run["trace"]:
        t, rest = line.split(" ", 1)
        if rest.startswith(call):
            s, us = t.split(".")
            out.append(int(s) * 1000000 + int(us))
    return out


def narrated(run, pattern):
    """(t_us, match) of the narration lines matching pattern."""
    out = []
    for line in run["err"]:
        m = re.match(r"\[sim +([0-9.]+) s \|[^]]*\] (.*)$", line)
        if m:
            mm = re.search(pattern, m.group(2))
            if mm:
                out.append((round(float(m.group(1)) * 1e6), mm))
    return out


def check_svg(d, run):
    text = open(d + "/run.svg", encoding="utf-8").read()
    check(text.startswith('<?xml version="1.0"'), "svg: XML declaration")
    check('<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN"' in text, "svg: SVG 1.1 doctype")
    root = ET.fromstring(text)
    check(root.tag == SVG + "svg" and root.get("version") == "1.1", "svg: root is SVG 1.1")
    for e in root.iter():
        check(e.tag.startswith(SVG) and e.tag[len(SVG):] in SVG11, "svg: element %s" % e.tag)

    room = root.find(".//%sg[@id='room']" % SVG)
    m = re.fullmatch(r"translate\(([-0-9.]+),([-0-9.]+)\) scale\(1,-1\)", room.get("transform"))
    check(m is not None, "svg: the room's group is the world's frame, y up")
    size = narrated(run, r"room ([0-9]+) x ([0-9]+) cm")[0][1]
    W, H = float(size.group(1)), float(size.group(2))
    rect = room.find(SVG + "rect")
    check((float(rect.get("width")), float(rect.get("height"))) == (W, H), "svg: room size")

    # The path: stretches of one activity with their time spans.
    stretches = []
    for pl in room.iter(SVG + "polyline"):
        title = pl.find(SVG + "title").text
        tm = re.fullmatch(r"(.+) ([0-9.]+)-([0-9.]+) s", title)
        pts = [tuple(float(v) for v in p.split(",")) for p in pl.get("points").split()]
        stretches.append((tm.group(1), round(float(tm.group(2)) * 1e6),
                          round(float(tm.group(3)) * 1e6), pts))
    check(len(stretches) > 3, "svg: a path of several stretches")
    end_us = max(s[2] for s in stretches)
    # The world's pose at every dumped time lies on the stretch drawn for it.
    checked = 0
    for t, x, y, h in run["poses"]:
        if t > end_us:
            break
        near = [poly_dist(x, y, s[3]) for s in stretches if s[1] <= t <= s[2]]
        if check(near, "svg: no stretch covers t=%d" % t):
            check(min(near) < 0.01, "svg: pose at t=%d (%.3f,%.3f) off the path by %.3f"
                  % (t, x, y, min(near)))
        checked += 1
    check(checked > 100, "svg: poses checked along the run")
    # What the drawing covers is what the robot drove (the summary's figure).
    length = sum(math.hypot(b[0] - a[0], b[1] - a[1]) for s in stretches
                 for a, b in zip(s[3], s[3][1:]))
    driven = float(re.search(r"; ([0-9]+) cm driven", run["err"][-1]).group(1))
    check(abs(length - driven) <= 1.0, "svg: path %.1f cm, driven %.0f cm" % (length, driven))
    acts = {s[0] for s in stretches}
    for a in ("patrol", "approach", "waiting at the target", "back-off"):
        check(a in acts, "svg: a stretch of " + a)

    # Items: where the world put them; the collected ones.
    placed = {(float(m.group(1)), float(m.group(2)))
              for _, m in narrated(run, r"(?:red target|a new red item lies) at ([0-9.]+),([0-9.]+)")}
    items = {}
    for c in room.iter(SVG + "circle"):
        if (c.get("class") or "").startswith("item"):
            items[(float(c.get("cx")), float(c.get("cy")))] = c.get("class")
    check(set(items) == placed, "svg: items %s, placed %s" % (sorted(items), sorted(placed)))
    picked = len(narrated(run, r"picks up the red rubbish"))
    check(sum(1 for v in items.values() if v == "item collected") == picked, "svg: collected items")

    # Event marks with their times, against the trace and the narration.
    marks = {}
    for g in room.iter(SVG + "g"):
        if g.get("class") == "event":
            mm = re.match(r"([0-9.]+) s ([a-z -]+):", g.find(SVG + "title").text)
            marks.setdefault(mm.group(2), []).append(round(float(mm.group(1)) * 1e6))
    # The marks give milliseconds.
    same = lambda a, b: len(a) == len(b) and all(abs(x - y) <= 500 for x, y in zip(a, b))
    if run["trace"] is not None:
        check(same(marks.get("arrival", []), trace_times(run, "set_stay(1)")), "svg: arrival marks")
    check(len(marks.get("arrival", [])) == run["out"].count("ゴミの前まできた"), "svg: arrivals")
    check(same(marks.get("lid open", []), [t for t, _ in narrated(run, r"opens the lid")]),
          "svg: lid open marks")
    check(same(marks.get("lid shut", []), [t for t, _ in narrated(run, r"closes the lid")]),
          "svg: lid shut marks")
    check(len(marks.get("notification", [])) == len(narrated(run, r"full-bin report goes")),
          "svg: notification marks")
    check(len(marks.get("alarm", [])) == run["out"].count("回避ルーチン開始"), "svg: alarm marks")

    legend = " ".join(t.text or "" for t in root.find(".//%sg[@id='legend']" % SVG).iter(SVG + "text"))
    for word in ("patrol", "approach", "waiting at the target", "back-off", "final turn",
                 "avoidance manoeuvre", "target seen", "arrival", "rubbish taken", "lid open",
                 "lid shut", "bin full", "notification", "alarm", "quit"):
        check(word in legend, "svg: legend has " + word)
    bar = root.find(".//%sg[@id='scale']/%sline" % (SVG, SVG))
    check(float(bar.get("x2")) - float(bar.get("x1")) == 100.0, "svg: scale bar of 1 m")


def check_page(d, run):
    page = open(d + "/run.html", encoding="utf-8", newline="").read()
    check(not re.search(r"""(src|href)=["']?(https?:|//)""", page), "html: nothing fetched")
    m = re.search(r'<script type="application/json" id="run">(.*?)</script>', page, re.S)
    data = json.loads(m.group(1))
    # The log: the routines' lines, in order, each with its virtual time.
    lines = []
    log = data["log"]
    for i in range(0, len(log), 4):
        t0, step, count, idx = log[i:i + 4]
        lines += [(t0 + n * step, data["texts"][idx]) for n in range(count)]
    own = [l for l in run["out"].split("\n") if l and not re.match(r"(ket|key_watch) ", l)]
    got = [t for _, t in lines if not re.match(r"(ket|key_watch) ", t)]
    check(got == own, "html: log lines as on stdout (%d vs %d)" % (len(got), len(own)))
    check(all(a[0] <= b[0] for a, b in zip(lines, lines[1:])), "html: log in time order")
    if run["trace"] is not None:
        arrived = [t for t, text in lines if "ゴミの前まできた" in text]
        check(arrived == trace_times(run, "set_stay(1)"), "html: arrival lines at the stops' times")
    check(len(page) < 200000, "html: a short run's page stays small (%d bytes)" % len(page))


def main():
    d = sys.argv[1]
    run = load(d)
    check_svg(d, run)
    check_page(d, run)
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("pictures: ok (%d poses)" % len(run["poses"]))


main()
