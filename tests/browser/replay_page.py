#!/usr/bin/python3
"""The replay page in a real browser: headless Chromium through its driver.

Moves the time slider to chosen times and checks that the robot the page draws
stands where the simulator's own pose dump puts it; a click on an event jumps
there; play moves time on; the log follows the slider; a screenshot shows the
robot in its colour, not a blank page.

usage: replay_page.py PAGE POSE_DUMP TRACE
"""
import math
import os
import sys
import tempfile
import time

from png import png_pixels
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)
    return ok


def browser(profile):
    opts = Options()
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1280,720",
                 "--user-data-dir=" + profile):
        opts.add_argument(flag)
    if os.geteuid() == 0:
        opts.add_argument("--no-sandbox")
    opts.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)


def main():
    page, dump, trace = sys.argv[1:4]
    poses = [tuple(float(v) for v in l.split()) for l in open(dump)]
    stays = []
    for line in open(trace, encoding="utf-8"):
        t, rest = line.split(" ", 1)
        if rest.startswith("set_stay(1)"):
            s, us = t.split(".")
            stays.append(int(s) * 1000000 + int(us))
    # Chosen times: spread over the run, most of them on the move.
    moving = [poses[i] for i in range(1, len(poses))
              if poses[i][1:] != poses[i - 1][1:] and poses[i][0] > 0]
    chosen = moving[:: max(1, len(moving) // 12)][:12] + [poses[len(poses) // 2]]

    with tempfile.TemporaryDirectory() as profile:
        d = browser(profile)
        try:
            d.get("file://" + os.path.abspath(page))
            slider = d.find_element(By.ID, "slider")
            room = d.find_element(By.CSS_SELECTOR, "#world > rect")
            W, H = float(room.get_attribute("width")), float(room.get_attribute("height"))

            def move_slider(t_us):
                d.execute_script(
                    "const s = arguments[0]; s.value = arguments[1];"
                    "s.dispatchEvent(new Event('input', {bubbles: true}));",
                    slider, "%.3f" % (t_us / 1e6))

            def drawn_robot():
                body = d.find_element(By.ID, "robot-body")
                nose = d.find_element(By.ID, "robot-heading")
                x, y = float(body.get_attribute("cx")), float(body.get_attribute("cy"))
                hx = float(nose.get_attribute("x2")) - float(nose.get_attribute("x1"))
                hy = float(nose.get_attribute("y2")) - float(nose.get_attribute("y1"))
                # Where the browser laid it out, against the room's own box.
                rb, bb = room.rect, body.rect
                sx = (bb["x"] + bb["width"] / 2 - rb["x"]) / rb["width"] * W
                sy = H - (bb["y"] + bb["height"] / 2 - rb["y"]) / rb["height"] * H
                return x, y, math.degrees(math.atan2(hy, hx)) % 360, sx, sy, rb["width"] / W

            for t, x, y, h in chosen:
                move_slider(t)
                dx, dy, dh, sx, sy, px_per_cm = drawn_robot()
                where = "t=%.3f s: drawn %.3f,%.3f @%.2f, world %.3f,%.3f @%.2f" % (
                    t / 1e6, dx, dy, dh, x, y, h)
                check(abs(dx - x) < 0.01 and abs(dy - y) < 0.01, "position " + where)
                check(abs((dh - h + 180) % 360 - 180) < 0.05, "heading " + where)
                # Laid out on screen: within two pixels of the same place.
                tol = 2 / px_per_cm
                check(abs(sx - x) < tol and abs(sy - y) < tol,
                      "screen position %.1f,%.1f at %s" % (sx, sy, where))

            # The log follows the slider: just after the first stop its last
            # line is the arrival's.
            move_slider(stays[0] + 1000)
            last = d.find_element(By.ID, "log").text.strip().split("\n")[-1]
            check("ゴミの前まできた" in last, "log after the first stop ends with: " + last)
            move_slider(stays[0] - 100000)
            last = d.find_element(By.ID, "log").text.strip().split("\n")[-1]
            check("ゴミの前まできた" not in last, "log before the first stop ends with: " + last)

            # A click on an event jumps to its time.
            arrivals = [li for li in d.find_elements(By.CSS_SELECTOR, "#events li")
                        if " s  arrival" in li.get_attribute("textContent")]
            check(len(arrivals) == len(stays), "one arrival event per stop")
            d.execute_script("arguments[0].scrollIntoView()", arrivals[-1])
            arrivals[-1].click()
            t_page = float(slider.get_attribute("value")) * 1e6
            check(abs(t_page - stays[-1]) <= 500, "click on the last arrival: slider at %.0f us, stop at %d"
                  % (t_page, stays[-1]))
            # The robot waits there: the dump's next pose is where it stands.
            after = next(p for p in poses if p[0] >= stays[-1])
            dx, dy = drawn_robot()[:2]
            check(abs(dx - after[1]) < 0.01 and abs(dy - after[2]) < 0.01,
                  "robot at the last stop: %.3f,%.3f vs %.3f,%.3f" % (dx, dy, after[1], after[2]))
            check("current" in arrivals[-1].get_attribute("class"), "the clicked event is the current one")

            # Play moves time on (a real browser, a real second); pause stops.
            move_slider(poses[len(poses) // 3][0])
            before = float(slider.get_attribute("value"))
            d.find_element(By.ID, "play").click()
            # At 10x a second of play is ten virtual seconds; a busy machine
            # may draw few frames, so wait for the first virtual second, up
            # to five real ones.
            deadline = time.time() + 5
            while time.time() < deadline and float(slider.get_attribute("value")) <= before + 1:
                time.sleep(0.1)
            d.find_element(By.ID, "play").click()
            paused = float(slider.get_attribute("value"))
            time.sleep(0.3)
            check(paused > before + 1, "play: %.3f s -> %.3f s at 10x" % (before, paused))
            check(float(slider.get_attribute("value")) == paused, "pause holds the time")

            # A screenshot that shows the page, the robot in its colour where
            # it was drawn.
            t, x, y, h = chosen[0]
            move_slider(t)
            bb = d.find_element(By.ID, "robot-body").rect
            w, hgt, rows = png_pixels(d.get_screenshot_as_png())
            colours = {rows[yy][xx] for yy in range(0, hgt, 7) for xx in range(0, w, 7)}
            check(len(colours) > 20, "screenshot has %d colours" % len(colours))
            # A point inside the body, off the heading line.
            px = int(bb["x"] + bb["width"] * 0.5)
            py = int(bb["y"] + bb["height"] * (0.25 if math.sin(math.radians(h)) < 0 else 0.75))
            got = rows[py][px]
            check(all(abs(a - b) < 40 for a, b in zip(got, (0x90, 0xa4, 0xae))),
                  "robot colour at %d,%d: %s" % (px, py, got))
        finally:
            d.quit()
    if failures:
        sys.exit(1)
    print("replay page: ok (%d poses checked in the browser)" % len(chosen))


if __name__ == "__main__":
    main()
