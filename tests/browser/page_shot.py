#!/usr/bin/python3
"""page_shot.py PAGE PNG [SECONDS]: a screenshot of a replay page in
headless Chromium at 1280x720, SECONDS into the run (default 0): the
picture of the page the docs show (`make docs` remakes it).

Exits 77 where the browser test's set-up is missing (scripts/install-deps.sh
browser), so that the docs' check can skip the picture there."""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    page, png = os.path.abspath(sys.argv[1]), sys.argv[2]
    at = sys.argv[3] if len(sys.argv) == 4 else "0"
    try:
        from replay_page import browser
    except ImportError as e:
        print("page_shot: no browser driver here (%s): scripts/install-deps.sh browser" % e,
              file=sys.stderr)
        sys.exit(77)
    if not os.access("/usr/bin/chromium", os.X_OK):
        print("page_shot: no chromium here: scripts/install-deps.sh browser", file=sys.stderr)
        sys.exit(77)
    with tempfile.TemporaryDirectory() as profile:
        d = browser(profile)
        try:
            d.get("file://%s?t=%s" % (page, at))
            # The script has drawn the page once the clock says the time.
            deadline = time.time() + 30
            while time.time() < deadline and not d.execute_script(
                    "return document.getElementById('clock').textContent"):
                time.sleep(0.05)
            with open(png, "wb") as f:
                f.write(d.get_screenshot_as_png())
        finally:
            d.quit()


main()
