#!/usr/bin/python3
"""The drawing of a run as an image viewer and a browser show it: librsvg
(what GNOME's image viewer draws SVG with) renders it at its own size, and
headless Chromium opens it; both pictures hold the path's colours, the red
items and the legend's text, not a blank or broken image.

usage: drawing.py SVG
"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from png import png_pixels
from replay_page import browser

# Colours the default run's drawing must show: (name, RGB).
COLOURS = [("patrol", (0x1e, 0x88, 0xe5)), ("approach", (0x43, 0xa0, 0x47)),
           ("waiting ring", (0xf9, 0xa8, 0x25)), ("red item", (0xe5, 0x39, 0x35)),
           ("collected item", (0xff, 0xcd, 0xd2)), ("text", (0x21, 0x21, 0x21))]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def colours_in(name, png):
    w, h, rows = png_pixels(png)
    for what, rgb in COLOURS:
        n = sum(1 for row in rows for p in row if all(abs(a - b) <= 6 for a, b in zip(p, rgb)))
        check(n >= 20, "%s: %d pixels of %s" % (name, n, what))
    return w, h


def main():
    svg = os.path.abspath(sys.argv[1])
    root = ET.parse(svg).getroot()
    width, height = float(root.get("width")), float(root.get("height"))
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "drawing.png")
        subprocess.run(["rsvg-convert", "-o", out, svg], check=True)
        w, h = colours_in("librsvg", open(out, "rb").read())
        check((w, h) == (round(width), round(height)), "librsvg: %dx%d for %gx%g" % (w, h, width, height))
        d = browser(os.path.join(tmp, "profile"))
        try:
            d.get("file://" + svg)
            colours_in("chromium", d.get_screenshot_as_png())
        finally:
            d.quit()
    if failures:
        sys.exit(1)
    print("drawing: ok (librsvg and chromium)")


main()
