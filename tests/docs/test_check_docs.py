#!/usr/bin/env python3
"""test_check_docs.py -- the docs' checker catches what it is there for: a
shown line the build does not print, lines out of order, an output nobody
checks, a stale picture, a path that is gone, a folder the README leaves
out; and it passes a doc that is right.

Each case is a small project folder with a markdown file and a stand-in
program (`greet`, a shell script), checked as the suite checks the real one.
"""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_docs.py")

GREET = """#!/bin/sh
# greet [NAME]: two lines on stdout, one on stderr; `greet --svg FILE` draws.
if [ "$1" = --svg ]; then echo '<svg>red</svg>' > "$2"; exit 0; fi
echo "hello ${1:-world}"
echo "bye"
echo "greet: done" >&2
"""

GOOD_DOC = """\
# A tool

More in `docs/tool.md`, drawn by `docs/*.svg`; built in `build/` (not in the tree).

<!-- output of: greet 2>&1 -->
```
hello world
greet: done
```

What one types is not run:

```sh
greet; exit 3
```

<!-- picture: greet --svg drawing.svg -->
![the drawing](drawing.svg)
"""


class CheckDocs(unittest.TestCase):
    def project(self, doc, svg="<svg>red</svg>\n", readme="# project\n\n`docs/`: the docs\n",
                files=()):
        root = tempfile.mkdtemp(prefix="test_check_docs.")
        self.addCleanup(subprocess.run, ["rm", "-rf", root])
        os.makedirs(os.path.join(root, "docs"))
        with open(os.path.join(root, "README.md"), "w") as f:
            f.write(readme)
        for name in files:
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            open(os.path.join(root, name), "w").close()
        with open(os.path.join(root, "docs", "tool.md"), "w") as f:
            f.write(textwrap.dedent(doc))
        if svg is not None:
            with open(os.path.join(root, "docs", "drawing.svg"), "w") as f:
                f.write(svg)
        greet = os.path.join(root, "greet")
        with open(greet, "w") as f:
            f.write(GREET)
        os.chmod(greet, 0o755)
        return root

    def check(self, root, *extra, env=None):
        done = subprocess.run(
            [sys.executable, CHECKER, "--root", root, "--program",
             "greet=" + os.path.join(root, "greet"), *extra],
            capture_output=True, text=True, env=env)
        return done.returncode, done.stdout + done.stderr

    def test_a_doc_that_matches_the_build_passes(self):
        status, out = self.check(self.project(GOOD_DOC))
        self.assertEqual(status, 0, out)
        self.assertIn("1 example outputs, 1 pictures", out)

    def test_faults_name_the_doc_and_line(self):
        cases = [
            # (what, doc, words the failure must say)
            ("a shown line the program does not print",
             "<!-- output of: greet -->\n```\nhello world\nbye now\n```\n",
             ["docs/tool.md:4:", "'bye now'", "printed: 'bye'"]),
            ("shown lines out of the printed order",
             "<!-- output of: greet -->\n```\nbye\nhello world\n```\n",
             ["docs/tool.md:4:", "comes earlier"]),
            ("stderr shown but not asked for",
             "<!-- output of: greet -->\n```\ngreet: done\n```\n",
             ["docs/tool.md:3:", "'greet: done'"]),
            ("an output block with no marker",
             "Text.\n\n```\nhello world\n```\n",
             ["docs/tool.md:3:", "no `<!-- output of: COMMAND -->`"]),
            ("a marker with no block below it",
             "<!-- output of: greet -->\nSome text.\n",
             ["docs/tool.md:1:", "no block below it"]),
            ("a marker above a block in a language",
             "<!-- output of: greet -->\n```sh\nhello world\n```\n",
             ["docs/tool.md:1:", "output blocks have no language"]),
            ("a command that is not there",
             "<!-- output of: no-such-program -->\n```\nhello\n```\n",
             ["docs/tool.md:3:", "printed nothing"]),
            ("an image nothing remakes",
             "![the drawing](drawing.svg)\n",
             ["docs/tool.md:1:", "drawing.svg has no `<!-- picture: COMMAND -->`"]),
        ]
        for what, doc, words in cases:
            with self.subTest(what):
                status, out = self.check(self.project(doc))
                self.assertEqual(status, 1, out)
                for w in words:
                    self.assertIn(w, out)

    def test_a_tree_the_docs_do_not_match_is_named(self):
        cases = [
            # (what, doc, README, files, words the failure must say)
            ("a path that is gone", "See `docs/gone.md`.\n", None, (),
             ["docs/tool.md:1: `docs/gone.md` is no file"]),
            ("a folder the README leaves out", "", None, ("src/a.c",),
             ["README.md: names no `src/`"]),
            ("a room the README leaves out", "", "`docs/` `sim/` `sim/world/`\n",
             ("sim/CMakeLists.txt", "sim/world/w.c", "sim/trace/t.c"),
             ["README.md: names no `sim/trace/`"]),
        ]
        for what, doc, readme, files, words in cases:
            with self.subTest(what):
                kwargs = {"readme": readme} if readme else {}
                root = self.project(doc, files=files, **kwargs)
                status, out = self.check(root, "--paths")
                self.assertEqual(status, 1, out)
                for w in words:
                    self.assertIn(w, out)
                self.assertEqual(out.count("\n"), len(words) + 1, out)  # nothing else

    def test_a_stale_picture_is_named_and_make_docs_remakes_it(self):
        root = self.project(GOOD_DOC, svg="<svg>blue</svg>\n")
        status, out = self.check(root, "--pictures")
        self.assertEqual(status, 1, out)
        self.assertIn("docs/tool.md:17: docs/drawing.svg is stale", out)
        self.assertIn("make docs", out)

        status, out = self.check(root, "--remake")
        self.assertEqual(status, 0, out)
        with open(os.path.join(root, "docs", "drawing.svg")) as f:
            self.assertEqual(f.read(), "<svg>red</svg>\n")
        self.assertEqual(self.check(root)[0], 0)

    def test_a_picture_that_cannot_be_drawn_here_is_skipped_by_the_check_not_by_make_docs(self):
        doc = GOOD_DOC + "\n<!-- picture: exit 77 -->\n![a screenshot](shot.png)\n"
        root = self.project(doc)
        status, out = self.check(root, "--pictures")
        self.assertEqual(status, 0, out)
        self.assertIn("1 pictures", out)
        self.assertIn("skipped docs/tool.md:20: `exit 77` cannot draw it here", out)
        status, out = self.check(root, "--remake")
        self.assertEqual(status, 1, out)
        self.assertIn("docs/tool.md:20: `exit 77` cannot draw it here", out)

    def test_a_missing_picture_is_named(self):
        status, out = self.check(self.project(GOOD_DOC, svg=None), "--pictures")
        self.assertEqual(status, 1, out)
        self.assertIn("docs/drawing.svg is not there", out)

    def test_the_users_settings_do_not_reach_the_examples(self):
        # A notification service set in the user's environment must not
        # change what the docs' commands print.
        doc = "<!-- output of: echo \"${BINBOT_NOTIFY_URL:-unset}\" -->\n```\nunset\n```\n"
        env = dict(os.environ, BINBOT_NOTIFY_URL="https://push.example/api/notify")
        status, out = self.check(self.project(doc), env=env)
        self.assertEqual(status, 0, out)

    def test_lines_read_as_a_terminal_shows_them(self):
        # The routines start some lines with a carriage return.
        doc = "<!-- output of: printf 'abcd\\rxy\\n' -->\n```\nxycd\n```\n"
        status, out = self.check(self.project(doc))
        self.assertEqual(status, 0, out)

    def test_examples_alone_leave_the_pictures_be(self):
        status, out = self.check(self.project(GOOD_DOC, svg="<svg>blue</svg>\n"), "--examples")
        self.assertEqual(status, 0, out)


if __name__ == "__main__":
    unittest.main()
