#!/usr/bin/env python3
"""signals.py -- SIGINT, SIGTERM and SIGHUP end a run as the quit key does.

  signals.py SIM CAMPAIGN LIGHT_SIM   (each maybe a script that runs the
                                       program under an emulator)

binbot-sim, paced so that a run is under way when the signal comes: exit
status 128 + the signal's number, the drive stopped, the summary the last
line on stderr, the trace, the drawing and the page complete. A second
signal ends the program at once (killed by it, no summary). The campaign
stops its workers and prints the table of the scenarios that ran through;
test_light_sim ends at the reading under way. These are real signals to
real processes on the wall clock: the waits here are for a process to reach
the point where the signal is meant to land.
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

SIM, CAMPAIGN, LIGHT = sys.argv[1:4]
# The tree's factor on wall-clock waits (an emulator, a sanitizer).
SCALE = max(1.0, float(os.environ.get("BINBOT_TEST_TIME_SCALE") or 1))
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
SUMMARY = re.compile(r"^binbot-sim: 1 visit in [0-9.]+ s: 1 quit; no full-bin report; [0-9]+ cm driven$")
failures = []


def fail(what):
    failures.append(what)
    print("signals: " + what, file=sys.stderr)


def wait_for(path, text, limit=60):
    """Until the file at path holds text (a process has got that far)."""
    end = time.monotonic() + limit * SCALE
    while time.monotonic() < end:
        if os.path.exists(path) and text in open(path, encoding="utf-8", errors="replace").read():
            return True
        time.sleep(0.02)
    return False


def start(cmd, d, name, env=None):
    out = open(os.path.join(d, name + ".out"), "w")
    err = open(os.path.join(d, name + ".err"), "w")
    return subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                            env=dict(os.environ, **(env or {})))


def ended(p, name, sig, limit=60):
    """The exit status once p has ended after sig; None (and a failure) if
    it did not end, or ended with another status than 128 + sig."""
    try:
        rc = p.wait(timeout=limit * SCALE)
    except subprocess.TimeoutExpired:
        p.kill()
        fail(f"{name}: still running {limit} s after the signal")
        return None
    if sig is not None and rc != 128 + sig:
        fail(f"{name}: exit status {rc}, not {128 + sig}")
    return rc


def text(d, name):
    return open(os.path.join(d, name), encoding="utf-8", errors="replace").read()


def sim_run(d, sig, twice):
    name = f"sim_{sig.name}{'_twice' if twice else ''}"
    files = {k: os.path.join(d, name + "." + k) for k in ("trace", "svg", "html")}
    # Seed 11 patrols for about 95 virtual seconds: 9.5 s of wall time paced
    # 10 to 1; the signal comes once the patrol has begun.
    p = start([SIM, "--seed", "11", "--visits", "1", "--realtime", "10", "--trace", files["trace"],
               "--svg", files["svg"], "--html", files["html"]], d, name)
    if not wait_for(os.path.join(d, name + ".out"), "探索ルーチン"):
        p.kill()
        return fail(f"{name}: the patrol did not begin")
    if twice:
        # Both pending when it runs again: the second finds the first taken.
        p.send_signal(signal.SIGSTOP)
        p.send_signal(sig)
        p.send_signal(signal.SIGINT if sig != signal.SIGINT else signal.SIGTERM)
        p.send_signal(signal.SIGCONT)
    else:
        p.send_signal(sig)
    rc = ended(p, name, None if twice else sig)
    if rc is None:
        return
    err = text(d, name + ".err").splitlines()
    if twice:
        if rc >= 0:
            fail(f"{name}: a second signal did not end it at once (status {rc})")
        if err and SUMMARY.match(err[-1]):
            fail(f"{name}: a summary after the second signal")
        return
    if not err or not SUMMARY.match(err[-1]):
        fail(f"{name}: the summary is not the last line: {err[-3:]}")
    for line in (f"drive: stop (signal {sig.name})", f"run ended by the signal {sig.name}: "):
        if not any(line in e for e in err):
            fail(f"{name}: no '{line}' on stderr")
    trace = text(d, name + ".trace")
    if not trace.endswith("\n") or " controller_stop() " not in trace.splitlines()[-1]:
        fail(f"{name}: the trace does not end whole with the stop: {trace.splitlines()[-1:]}")
    try:
        ET.parse(files["svg"])
    except ET.ParseError as e:
        fail(f"{name}: the drawing is not whole: {e}")
    page = text(d, name + ".html")
    if not page.rstrip().endswith("</html>") or f'"signal {sig.name}: the run ends"' not in page:
        fail(f"{name}: the page is not whole or does not show the signal")
    if not text(d, name + ".out").endswith("\n"):
        fail(f"{name}: stdout ends mid-line")


def children(pid):
    """The processes whose parent is pid, now."""
    found = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = open(f"/proc/{entry}/stat").read()
        except OSError:
            continue  # gone meanwhile
        if int(stat.rsplit(")", 1)[1].split()[1]) == pid:
            found.add(int(entry))
    return found


def campaign_run(d, sig):
    name = f"campaign_{sig.name}"
    p = start([CAMPAIGN, "--scenarios", "100000", "--jobs", "2"], d, name)
    # Some scenarios through, others under way: each scenario is a worker
    # process of its own, two at a time, beside the notification server's
    # one; a third worker seen means the first has ended and been counted.
    seen = set()
    end = time.monotonic() + 60 * SCALE
    while len(seen) < 4 and time.monotonic() < end and p.poll() is None:
        seen |= children(p.pid)
        time.sleep(0.01)
    p.send_signal(sig)
    if ended(p, name, sig) is None:
        return
    out = text(d, name + ".out").splitlines()
    last = re.match(r"^campaign: (\d+) scenarios, 0 invariant violations;", out[-1] if out else "")
    if not last or not 0 < int(last.group(1)) < 100000:
        fail(f"{name}: not the table of the scenarios run through: {out[-1:]}")
    err = text(d, name + ".err")
    through = last.group(1) if last else "?"
    if f"binbot-campaign: {sig.name}: the scenarios under way stopped, {through} of 100000 run through" not in err:
        fail(f"{name}: stderr: {err[-300:]}")


def light_run(d, sig):
    name = f"light_{sig.name}"
    trace = os.path.join(d, name + ".trace")
    p = start([LIGHT], d, name, {"BINBOT_SIM_SPEED": "1", "BINBOT_SIM_TRACE": trace})
    if not wait_for(os.path.join(d, name + ".out"), "Lux: "):
        p.kill()
        return fail(f"{name}: no reading")
    p.send_signal(sig)
    if ended(p, name, sig, limit=30) is None:
        return
    err = text(d, name + ".err").splitlines()
    if not err or not err[-1].endswith(f"] {sig.name}: the run ends"):
        fail(f"{name}: last line on stderr: {err[-1:]}")
    out = text(d, name + ".out")
    if not out.endswith("\n") or not all(re.match(r"^Lux: \d+$", l) for l in out.splitlines()):
        fail(f"{name}: stdout: {out[-100:]!r}")
    if not text(d, name + ".trace").endswith("\n"):
        fail(f"{name}: the trace ends mid-line")


with tempfile.TemporaryDirectory() as d:
    for sig in SIGNALS:
        sim_run(d, sig, twice=False)
        light_run(d, sig)
    sim_run(d, signal.SIGTERM, twice=True)
    for sig in (signal.SIGINT, signal.SIGTERM):
        campaign_run(d, sig)
if failures:
    sys.exit(1)
print("signals: ok")
