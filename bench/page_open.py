#!/usr/bin/python3
"""page_open.py PAGE... : how long each replay page takes to open in headless
Chromium (the browser test's), from the request to the page's first drawing
(its clock filled in); the pages in turn, seven times, in one browser, so
that a busy machine slows them alike. Prints each page's median and each
one's ratio to the first page's. Needs scripts/install-deps.sh browser."""
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "tests", "browser"))
from replay_page import browser  # noqa: E402


def main():
    pages = [os.path.abspath(p) for p in sys.argv[1:]]
    if not pages:
        sys.exit(__doc__)
    times = {p: [] for p in pages}
    with tempfile.TemporaryDirectory() as profile:
        d = browser(profile)
        try:
            for _ in range(7):
                for p in pages:
                    d.get("about:blank")
                    t0 = time.time()
                    d.get("file://" + p)
                    while not d.execute_script("return document.getElementById('clock').textContent"):
                        time.sleep(0.01)
                    times[p].append(time.time() - t0)
        finally:
            d.quit()
    first = statistics.median(times[pages[0]])
    for p in pages:
        m = statistics.median(times[p])
        print("%-40s %9d bytes  opens in %.2f s (median of 7)  %.2fx the first"
              % (os.path.basename(p), os.path.getsize(p), m, m / first))


main()
