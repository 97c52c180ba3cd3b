#!/usr/bin/python3
"""The replay page in a real browser: headless Chromium through its driver.

Moves the time slider to chosen times and checks that the robot the page draws
stands where the simulator's own pose dump puts it, and that the state panel
shows what the dump says the routines had read by then (the light reference
and the announcements from the trace and the narration); the plots' cursor
sits at the slider's time and a click on a plot moves the slider there; a
click on an event jumps there; play moves time on; the keys, the zoom, the
pan and the fit do what they say; the legend names every mark; the log
follows the slider; a screenshot shows the robot in its colour, the plots'
lines, and a Japanese log line in real glyphs, not empty boxes. Given the
run's sound, the page plays each announcement as the replay passes it.

usage: replay_page.py PAGE POSE_DUMP TRACE NARRATION [SOUND]
"""
import math
import os
import re
import sys
import tempfile
import time

from png import png_pixels
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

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
                 "--autoplay-policy=no-user-gesture-required", "--user-data-dir=" + profile):
        opts.add_argument(flag)
    if os.geteuid() == 0:
        opts.add_argument("--no-sandbox")
    opts.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)


# ---- what the simulator says itself ----

def read_dump(path):
    """(t_us, x, y, heading, {reading: [values]}) per line of the pose dump."""
    out = []
    for line in open(path):
        f = line.split()
        readings = {k: [float(v) for v in vals.split(",")]
                    for k, vals in (item.split("=", 1) for item in f[4:])}
        out.append((float(f[0]), float(f[1]), float(f[2]), float(f[3]), readings))
    return out


def us(stamp):
    s, frac = stamp.split(".")
    return int(s) * 1000000 + int(frac.ljust(6, "0"))


def read_trace(path):
    """(t_us, name, args, result) of every call."""
    out = []
    for line in open(path, encoding="utf-8"):
        m = re.match(r"(\d+\.\d+) (\w+)\(([^)]*)\)(?: -> (-?[\d.]+))?", line)
        if m:
            out.append((us(m.group(1)), m.group(2), m.group(3), m.group(4)))
    return out


def read_narration(path):
    """The visits' ends and the announcements, with their times (us)."""
    ends, said = [], []
    for line in open(path, encoding="utf-8"):
        m = re.match(r"\[sim +(\d+\.\d+) s \|[^]]*\] (.*)", line)
        if not m:
            continue
        t, what = us(m.group(1)), m.group(2)
        v = re.match(r"controller: visit \d+: (.*)", what)
        if v and not v.group(1).startswith(("patrol search", "facing")):
            ends.append(t)
        s = re.match(r'speech (\d): "(.*)"$', what)
        if s:
            said.append((t, int(s.group(1)), s.group(2)))
    return ends, said


def light_refs(trace, ends):
    """(from_us, until_us, level): the reference the collection took at each
    stop, the first of up to three light readings after it that succeeds,
    held until the visit ends."""
    refs = []
    for i, (t, name, _, _) in enumerate(trace):
        if name != "set_stay":
            continue
        reads = [c for c in trace[i + 1:] if c[1] == "wiringPiI2CReadReg16"][:3]
        good = [c for c in reads if int(c[3]) >= 0]
        if good:
            end = next((e for e in ends if e >= good[0][0]), math.inf)
            refs.append((good[0][0], end, (int(good[0][3]) & 0xFFFF) * 2))
    return refs


def level(word):
    return -1 if word < 0 else (int(word) & 0xFFFF) * 2


def expected_panel(r, t, refs):
    """What the state panel must show at t for the dump's readings r."""
    e = {}
    if "battery" in r:
        e["battery"] = "%.2f V" % (math.floor(r["battery"][0] * 100 + 0.5) / 100)
    if "run" in r:
        m, s, dist = (int(v) for v in r["run"])
        e["run"] = "%s, speed %d" % (["stop", "straight", "turn"][m], s)
        e["distance"] = "%d cm" % dist
    for cam in ("front", "rear"):
        if cam in r:
            c, row, size = (int(v) for v in r[cam])
            e[cam] = "no target" if size == 0 else "column %d, row %d, size %d" % (c, row, size)
    if "ultrasonic" in r:
        e["ultrasonic"] = "front %d, rear %d, left %d, right %d cm" % tuple(int(v) for v in r["ultrasonic"])
    if "switches" in r:
        touching = [str(k + 1) for k, v in enumerate(r["switches"]) if v == 0]
        e["switches"] = "in contact: " + ", ".join(touching) if touching else "none in contact"
    if "infrared" in r:
        e["infrared"] = "full" if r["infrared"][0] == 1 else "not full"
    if "light" in r:
        lv = level(r["light"][0])
        e["light"] = "read failed" if lv < 0 else str(lv)
    if "lid" in r:
        e["lid"] = "open" if r["lid"][0] else "shut"
    if "fill" in r:
        e["bin"] = "%d%% full" % math.floor(r["fill"][0] * 100 + 0.5)
    if "timer" in r:
        e["timer"] = "trash_timer %d" % r["timer"][0]
    ref = [lv for a, b, lv in refs if a < t <= b]
    # Within a millisecond of the reading or the visit's end the page and
    # the dump may round apart: not a time to compare at.
    if not any(abs(t - a) < 2000 or abs(t - b) < 2000 for a, b, _ in refs):
        e["light-ref"] = "%d (open above %d)" % (ref[0], ref[0] + 2) if ref else "-"
    return e


def main():
    page, dump, trace_path, narration = sys.argv[1:5]
    sound = sys.argv[5] if len(sys.argv) > 5 else None
    poses = read_dump(dump)
    trace = read_trace(trace_path)
    ends, said = read_narration(narration)
    stays = [t for t, name, args, _ in trace if name == "set_stay" and args == "1"]
    refs = light_refs(trace, ends)
    check(len(refs) == len(stays) > 0, "a light reference at every stop: %d for %d" % (len(refs), len(stays)))
    # Chosen times: spread over the run, most of them on the move.
    moving = [poses[i] for i in range(1, len(poses))
              if poses[i][1:4] != poses[i - 1][1:4] and poses[i][0] > 0]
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

            def slider_us():
                return float(slider.get_attribute("value")) * 1e6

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

            def robot_where_dumped(t, x, y, h, what):
                dx, dy, dh, sx, sy, px_per_cm = drawn_robot()
                where = "%s t=%.3f s: drawn %.3f,%.3f @%.2f, world %.3f,%.3f @%.2f" % (
                    what, t / 1e6, dx, dy, dh, x, y, h)
                check(abs(dx - x) < 0.01 and abs(dy - y) < 0.01, "position " + where)
                check(abs((dh - h + 180) % 360 - 180) < 0.05, "heading " + where)
                # Laid out on screen: within two pixels of the same place.
                tol = 2 / px_per_cm
                check(abs(sx - x) < tol and abs(sy - y) < tol,
                      "screen position %.1f,%.1f at %s" % (sx, sy, where))

            for t, x, y, h, _ in chosen:
                move_slider(t)
                robot_where_dumped(t, x, y, h, "")

            # ---- the state panel against the dump ----
            def panel():
                return d.execute_script(
                    "const o = {}; for (const td of document.querySelectorAll('#state td'))"
                    " o[td.id.slice(2)] = td.textContent; return o;")
            panel_times = poses[1::25]
            for s in stays:
                # The wait at each stop, second by second: the lid, the
                # references, the bin.
                panel_times += [p for p in poses if s < p[0] <= s + 30e6][::10]
            compared = 0
            for t, _, _, _, readings in panel_times:
                move_slider(t)
                shown = panel()
                for key, want in expected_panel(readings, t, refs).items():
                    compared += 1
                    check(shown.get(key) == want, "panel %s at %.3f s: %r, the simulator read %r" % (
                        key, t / 1e6, shown.get(key), want))
            check(compared > 200, "panel: %d values compared" % compared)
            for t, code, phrase in said:
                move_slider(t + 300000)
                check(panel()["voice"] == "%d: %s" % (code, phrase),
                      "voice at %.3f s: %r, said %d" % (t / 1e6 + 0.3, panel()["voice"], code))

            # ---- the plots: the cursor at the slider's time, a click seeks ----
            def plot_box():
                box = d.find_element(By.ID, "plots")
                return box, box.rect, float(box.get_attribute("data-t0")), float(box.get_attribute("data-t1"))

            for t, *_ in chosen[:5]:
                move_slider(t)
                box, r, t0, t1 = plot_box()
                c = d.find_element(By.ID, "plot-cursor").rect
                want = r["x"] + (t - t0) / (t1 - t0) * r["width"]
                check(abs(c["x"] + 1 - want) <= 1.0, "plot cursor at %.1f px for %.3f s, want %.1f" % (
                    c["x"] + 1, t / 1e6, want))
            for name, frac in (("battery", 0.25), ("size", 0.6), ("phases", 0.9)):
                plot = d.find_element(By.ID, "plot-" + name)
                box, r, t0, t1 = plot_box()
                pr = plot.rect
                ActionChains(d).move_to_element_with_offset(
                    plot, int(round((frac - 0.5) * pr["width"])), 0).click().perform()
                got, want = slider_us(), t0 + (round((frac - 0.5) * pr["width"]) + pr["width"] / 2) / r["width"] * (t1 - t0)
                check(abs(got - want) <= 2 * (t1 - t0) / r["width"],
                      "click on the %s plot at %.0f%%: slider at %.3f s, want %.3f s" % (
                          name, frac * 100, got / 1e6, want / 1e6))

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
            t_page = slider_us()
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

            # ---- keys ----
            starts = sorted(float(li.get_attribute("data-t")) for li in d.find_elements(By.CSS_SELECTOR, "#events li")
                            if re.search(r" s  visit \d+: patrol search$", li.get_attribute("textContent")))
            body = d.find_element(By.TAG_NAME, "body")
            speed = d.find_element(By.ID, "speed")
            keys = [  # (keys, what the slider or the speed must do)
                ((Keys.ARROW_RIGHT,), lambda t: t + 1e6, "right arrow: a second on"),
                ((Keys.SHIFT, Keys.ARROW_RIGHT), lambda t: t + 10e6, "shift right arrow: ten on"),
                ((Keys.ARROW_LEFT,), lambda t: t - 1e6, "left arrow: a second back"),
                (("n",), lambda t: next(s for s in starts if s > t), "n: the next visit's start"),
                (("p",), lambda t: max(s for s in starts if s < t), "p: the previous visit's start"),
            ]
            for press, want, what in keys:
                move_slider(starts[1] + 5e6)
                t = slider_us()
                chain = ActionChains(d)
                for k in press[:-1]:
                    chain.key_down(k)
                chain.send_keys(press[-1])
                for k in press[:-1]:
                    chain.key_up(k)
                chain.perform()
                check(abs(slider_us() - want(t)) <= 1000, "%s: %.3f s -> %.3f s" % (what, t / 1e6, slider_us() / 1e6))
            for k, step in (("+", 1), ("-", -1)):
                i = d.execute_script("return arguments[0].selectedIndex", speed)
                body.send_keys(k)
                j = d.execute_script("return arguments[0].selectedIndex", speed)
                check(j == i + step, "%s: speed option %d -> %d" % (k, i, j))
            t = slider_us()
            body.send_keys(" ")
            deadline = time.time() + 5
            while time.time() < deadline and slider_us() <= t:
                time.sleep(0.05)
            body.send_keys(" ")
            check(slider_us() > t and d.find_element(By.ID, "play").text == "Play",
                  "space plays and pauses: %.3f s -> %.3f s" % (t / 1e6, slider_us() / 1e6))

            # ---- zoom, pan, fit ----
            view = d.find_element(By.ID, "view")
            vb = lambda: [float(v) for v in d.execute_script(
                "return arguments[0].getAttribute('viewBox')", view).split()]
            whole = vb()
            ActionChains(d).scroll_from_origin(ScrollOrigin.from_element(view), 0, -400).perform()
            zoomed = vb()
            check(zoomed[2] < whole[2] * 0.8, "the wheel zooms in: view %s -> %s" % (whole, zoomed))
            t, x, y, h, _ = chosen[3]
            move_slider(t)
            robot_where_dumped(t, x, y, h, "zoomed")
            ActionChains(d).move_to_element(view).click_and_hold().move_by_offset(60, 0).release().perform()
            panned = vb()
            # cm a pixel: the view keeps the room's aspect, so the tighter
            # of its two fits.
            px = max(zoomed[2] / view.rect["width"], zoomed[3] / view.rect["height"])
            check(abs((zoomed[0] - panned[0]) - 60 * px) < 2 * px and abs(panned[1] - zoomed[1]) < 2 * px,
                  "a drag of 60 px pans by %.1f cm: %s -> %s" % (60 * px, zoomed, panned))
            d.find_element(By.ID, "fit").click()
            check(vb() == whole, "fit shows the whole room again: %s" % vb())
            ticks = [e.text for e in d.find_elements(By.CSS_SELECTOR, "#axes text")]
            check({"0", "100", "200", "300", "cm"} <= set(ticks), "the room's axes in cm: %s" % ticks)

            # ---- the legend names every mark ----
            legend = d.find_element(By.ID, "legend-body").text
            names = d.execute_script(
                "const r = JSON.parse(document.getElementById('run').textContent);"
                "return r.activities.slice(1).concat(r.kinds.filter((k, i) => r.marks[i]));")
            for n in names + ["robot, line: heading", "front camera's view", "rear camera's view", "red item",
                              "red item, collected", "obstacle", "obstacle, not there now", "the path just driven"]:
                check(n in legend, "the legend names %r" % n)

            # ---- a screenshot: the robot, the plots' lines, the log's glyphs ----
            t, x, y, h, _ = chosen[0]
            move_slider(stays[0] + 1000)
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
            for name, rgb in (("battery", (0x2e, 0x7d, 0x32)), ("light", (0x6d, 0x4c, 0x41)),
                              ("size", (0x1e, 0x88, 0xe5)), ("front", (0x5e, 0x35, 0xb1)),
                              ("phases", (0xf9, 0xa8, 0x25))):
                r = d.find_element(By.ID, "plot-" + name).rect
                n = sum(1 for yy in range(int(r["y"]), int(r["y"] + r["height"]))
                        for xx in range(int(r["x"]), int(r["x"] + r["width"]))
                        if all(abs(a - b) < 30 for a, b in zip(rows[yy][xx], rgb)))
                check(n >= 20, "the %s plot shows %d pixels of its line" % (name, n))

            # A Japanese log line in glyphs: two different characters drawn
            # differently, each with ink. Without a CJK font both would be
            # the same empty box.
            move_slider(stays[0] + 1000)
            boxes = d.execute_script("""
                const log = document.getElementById('log'), node = log.firstChild;
                const text = node.textContent, i = text.lastIndexOf('ゴミの前まできた');
                const box = (k) => { const r = document.createRange(); r.setStart(node, k); r.setEnd(node, k + 1);
                  const b = r.getBoundingClientRect(); return [b.x, b.y, b.width, b.height]; };
                return [box(i), box(i + 1), box(i + 4)];""")
            w, hgt, rows = png_pixels(d.get_screenshot_as_png())
            bg = rows[int(boxes[0][1]) + 1][int(boxes[0][0]) - 2]

            def glyph(b):
                return tuple(tuple(int(any(abs(a - c) > 60 for a, c in zip(rows[yy][xx], bg)))
                                   for xx in range(int(b[0]), int(b[0] + b[2])))
                             for yy in range(int(b[1]), int(b[1] + b[3])))
            g = [glyph(b) for b in boxes]
            ink = [sum(map(sum, x)) for x in g]
            check(all(n > 5 for n in ink), "the log's Japanese characters have ink: %s" % ink)
            check(g[0] != g[1] and g[1] != g[2] and g[0] != g[2],
                  "the log's Japanese characters are drawn as different glyphs, not empty boxes")

            # ---- the sound: each announcement played as the replay passes it ----
            if sound:
                codes = sorted({c for _, c, _ in said})
                ids = d.execute_script("return [...document.querySelectorAll('audio')].map(a => a.id)")
                check(sorted(ids) == ["sound-%d" % c for c in codes], "a sound for each code said: %s" % ids)
                for c in codes:
                    dur = d.execute_script("const a = document.getElementById(arguments[0]);"
                                           "return a.readyState >= 1 ? a.duration : -1", "sound-%d" % c)
                    check(0.3 < dur < 5, "sound %d decodes, %.2f s long" % (c, dur))
                t0, code, _ = said[1]
                move_slider(t0 - 1.5e6)
                heard = d.find_element(By.TAG_NAME, "body").get_attribute("data-heard")
                d.execute_script("arguments[0].selectedIndex = 0", speed)  # 1x
                d.find_element(By.ID, "play").click()
                deadline = time.time() + 6
                while time.time() < deadline and slider_us() < t0 + 0.2e6:
                    time.sleep(0.05)
                d.find_element(By.ID, "play").click()
                now = d.find_element(By.TAG_NAME, "body").get_attribute("data-heard")
                check(now and now != heard and now.endswith(":%d" % code),
                      "passing the announcement at %.3f s plays sound %d: %s -> %s" % (t0 / 1e6, code, heard, now))
        finally:
            d.quit()
    if failures:
        sys.exit(1)
    print("replay page: ok (%d poses and %d panel values checked in the browser)" % (len(chosen), compared))


if __name__ == "__main__":
    main()
