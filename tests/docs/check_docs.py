#!/usr/bin/env python3
"""check_docs.py -- the docs' example outputs and pictures against the build.

The markdown files (README.md, docs/*.md, bench/README.md) mark what they
show with an HTML comment on the line above, which a reader never sees:

  <!-- output of: COMMAND -->   above a fenced block of output lines: the
                                block's lines, each one exact and in the
                                order shown, are lines that COMMAND prints on
                                stdout as a terminal shows them (a shown
                                excerpt may leave lines out; COMMAND says
                                2>&1 where it means stderr).
  <!-- picture: COMMAND -->     above an image ![...](FILE): COMMAND, run in
                                the image's folder, writes FILE exactly as
                                it is committed.

COMMAND is a shell line run in a scratch folder with standard input from
/dev/null and the project's programs (--program NAME=PATH) first on PATH.
A picture's COMMAND that ends with status 77 cannot draw it here (it needs
what this machine lacks, such as the browser test's set-up): the check
skips that picture and says so; --remake counts it a fault.
A fenced block with no language (or `text`) is an example output, so it
needs its marker; a block in a language (sh, cmake, ...) shows what a user
types and is not run.

The paths the docs name in backticks (`sim/world/world.h`, `tests/*/plant_*.cpp`)
under a folder of the tree must be there, and README.md must name every
folder of the tree's top (`common/`) and every room of a folder in rooms (a
folder whose files are all in sub-folders but its CMakeLists.txt: `sim/world/`).

  check_docs.py --root DIR --program NAME=PATH... [--examples] [--pictures] [--paths]
  check_docs.py --root DIR --program NAME=PATH... --remake

The first checks (all three unless some are named) and exits 1 with a line
per fault that names the file and the line; --remake writes the pictures
afresh in place (`make docs`).
"""

import argparse
import difflib
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field

OUTPUT_RE = re.compile(r"^<!--\s*output of:\s*(.*?)\s*-->\s*$")
PICTURE_RE = re.compile(r"^<!--\s*picture:\s*(.*?)\s*-->\s*$")
FENCE_RE = re.compile(r"^\s*(`{3,}|~{3,})\s*([^`\s]*)")
IMAGE_RE = re.compile(r"!\[[^\]]*\]\(([^)\s]+)[^)]*\)")
OUTPUT_LANGUAGES = ("", "text")
SPAN_RE = re.compile(r"`([^`]+)`")
PATH_RE = re.compile(r"^(?:\./)?([A-Za-z0-9_.-]+(?:/[A-Za-z0-9_.*<>-]+)+/?)$")


@dataclass
class Example:
    doc: str  # as the failure names it, relative to the root
    line: int  # the marker's line, 1-based
    command: str
    shown: list = field(default_factory=list)  # (line number, text)


@dataclass
class Picture:
    doc: str
    line: int
    command: str
    folder: str  # the image's folder: where the command runs on --remake
    target: str  # the image's path, relative to that folder


def markdown_files(root):
    names = ["README.md"]
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        names += sorted(
            os.path.join("docs", n) for n in os.listdir(docs) if n.endswith(".md"))
    names.append(os.path.join("bench", "README.md"))
    return [n for n in names if os.path.isfile(os.path.join(root, n))]


def next_content(lines, i):
    """The index of the first line at or after i that is not blank."""
    while i < len(lines) and not lines[i].strip():
        i += 1
    return i


def parse(root, doc, faults, picture_faults):
    """The examples and pictures that one markdown file marks; what is
    malformed or unmarked goes to faults (of the examples) and
    picture_faults."""
    with open(os.path.join(root, doc), encoding="utf-8") as f:
        lines = f.read().split("\n")
    examples, pictures = [], []
    pending = None  # an output marker waiting for its block: (line, command)
    i = 0
    while i < len(lines):
        text = lines[i]
        number = i + 1
        fence = FENCE_RE.match(text)
        if fence:
            ticks, language = fence.group(1), fence.group(2)
            end = i + 1
            while end < len(lines) and not lines[end].lstrip().startswith(ticks):
                end += 1
            if end == len(lines):
                faults.append(f"{doc}:{number}: a fenced block that never closes")
            body = [(j + 1, lines[j]) for j in range(i + 1, min(end, len(lines)))]
            if pending:
                if language not in OUTPUT_LANGUAGES:
                    faults.append(f"{doc}:{pending[0]}: an output marker above a `{language}` "
                                  "block; output blocks have no language")
                elif not body:
                    faults.append(f"{doc}:{number}: an empty output block")
                else:
                    examples.append(Example(doc, pending[0], pending[1], body))
                pending = None
            elif language in OUTPUT_LANGUAGES:
                faults.append(f"{doc}:{number}: an example output with no "
                              "`<!-- output of: COMMAND -->` line above it, so nothing checks it")
            i = end + 1
            continue
        marker = OUTPUT_RE.match(text)
        if marker:
            j = next_content(lines, i + 1)
            if not marker.group(1):
                faults.append(f"{doc}:{number}: an output marker with no command")
            elif j == len(lines) or not FENCE_RE.match(lines[j]):
                faults.append(f"{doc}:{number}: an output marker with no block below it")
            else:
                pending = (number, marker.group(1))
            i += 1
            continue
        marker = PICTURE_RE.match(text)
        if marker:
            j = next_content(lines, i + 1)
            image = IMAGE_RE.search(lines[j]) if j < len(lines) else None
            if not image or not marker.group(1):
                picture_faults.append(f"{doc}:{number}: a picture marker needs a command and an "
                              "image ![...](FILE) on the next line")
            else:
                folder = os.path.dirname(doc)
                pictures.append(Picture(doc, number, marker.group(1), folder, image.group(1)))
                i = j + 1
                continue
            i += 1
            continue
        for image in IMAGE_RE.finditer(text):
            if not re.match(r"^[a-z]+:", image.group(1)):
                picture_faults.append(f"{doc}:{number}: the picture {image.group(1)} has no "
                              "`<!-- picture: COMMAND -->` line above it, so nothing remakes it")
        i += 1
    return examples, pictures


def tree(root):
    """The tree's files as paths relative to root: git's when root is a
    checkout, else what lies there but build trees and hidden folders."""
    # Files not yet added count too: a doc may name one before its commit.
    done = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others",
                           "--exclude-standard"], capture_output=True, text=True)
    if done.returncode == 0 and done.stdout:
        return [f for f in done.stdout.split("\n") if f and os.path.exists(os.path.join(root, f))]
    files = []
    for folder, subs, names in os.walk(root):
        subs[:] = [d for d in subs if not d.startswith((".", "build"))]
        files += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return files


def check_paths(root, docs):
    files = tree(root)
    top = sorted({f.split("/")[0] for f in files if "/" in f})
    faults = []
    for doc in docs:
        with open(os.path.join(root, doc), encoding="utf-8") as f:
            lines = f.read().split("\n")
        fence = None
        for number, text in enumerate(lines, 1):
            opening = FENCE_RE.match(text)
            if opening and (fence is None or text.lstrip().startswith(fence)):
                fence = opening.group(1) if fence is None else None
                continue
            if fence:
                continue
            for span in SPAN_RE.findall(text):
                path = PATH_RE.match(span)
                if not path or path.group(1).split("/")[0] not in top:
                    continue
                if not glob.glob(os.path.join(root, path.group(1))):
                    faults.append(f"{doc}:{number}: `{span}` is no file or folder of the tree")
    readme = open(os.path.join(root, "README.md"), encoding="utf-8").read()
    folders = [t + "/" for t in top]
    for t in top:
        own = [f for f in files if f.startswith(t + "/") and f.count("/") == 1]
        if all(os.path.basename(f) == "CMakeLists.txt" for f in own):
            folders += sorted({"/".join(f.split("/")[:2]) + "/" for f in files
                               if f.startswith(t + "/") and f.count("/") >= 2})
    for folder in folders:
        if f"`{folder}`" not in readme:
            faults.append(f"README.md: names no `{folder}`; the map and the layout show every "
                          "folder of the tree's top and every room")
    return faults


def program_dir(programs, scratch):
    """A folder of the project's programs by name, for the commands' PATH."""
    bindir = os.path.join(scratch, "bin")
    os.makedirs(bindir)
    for pair in programs:
        name, _, path = pair.partition("=")
        if not name or not path:
            sys.exit(f"check_docs: --program {pair}: want NAME=PATH")
        os.symlink(os.path.abspath(path), os.path.join(bindir, name))
    return bindir


def environment(bindir):
    # The user's own settings (a notification service, a simulated sensor's
    # pace) must not reach the examples; the suite's own (the time scale)
    # may.
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("BINBOT_") or k.startswith("BINBOT_TEST_")}
    env["PATH"] = bindir + os.pathsep + env.get("PATH", "/usr/bin:/bin")
    env["LC_ALL"] = "C.UTF-8"
    return env


def as_shown(line):
    """A printed line as a terminal shows it: a carriage return starts
    writing over the line from its first column again (the routines begin
    some lines with one)."""
    shown = ""
    for part in line.split("\r"):
        shown = part + shown[len(part):]
    return shown


SKIP_STATUS = 77  # a picture's command: "cannot draw it here"


def run(command, cwd, env, timeout, status=None):
    """COMMAND's stdout as lines, or an error message; its exit status into
    status[0] when asked for."""
    try:
        done = subprocess.run(["sh", "-c", command], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, f"did not end within {timeout} s"
    if status is not None:
        status.append(done.returncode)
    out = done.stdout.decode("utf-8", errors="replace")
    if out.endswith("\n"):
        out = out[:-1]
    err = done.stderr.decode("utf-8", errors="replace").strip()
    lines = [as_shown(line) for line in out.split("\n")] if out else []
    return lines, (err.splitlines()[-1] if err else "")


def check_example(example, scratch, env, timeout):
    cwd = tempfile.mkdtemp(dir=scratch)
    printed, err = run(example.command, cwd, env, timeout)
    where = f"{example.doc}:{example.line}"
    if printed is None:
        return [f"{where}: `{example.command}` {err}"]
    faults = []
    at = 0  # the shown lines must come in the order shown
    for number, shown in example.shown:
        try:
            at = printed.index(shown, at) + 1
            continue
        except ValueError:
            pass
        fault = f"{example.doc}:{number}: `{example.command}` does not print this line"
        if shown in printed:
            fault += " at this point (it comes earlier than the lines shown above it)"
        fault += f":\n    shown:   {shown!r}"
        near = difflib.get_close_matches(shown, printed, n=1, cutoff=0.6)
        if near:
            fault += f"\n    printed: {near[0]!r}"
        elif not printed:
            fault += "\n    (it printed nothing on stdout" + (f"; stderr: {err}" if err else "") + ")"
        faults.append(fault)
    return faults


class Skipped(Exception):
    """A picture's command cannot draw it here."""


def draw(picture, scratch, env, timeout):
    """Runs a picture's command in a scratch folder: the file it drew, or a
    fault; Skipped when the command cannot draw it here."""
    cwd = tempfile.mkdtemp(dir=scratch)
    made = os.path.join(cwd, picture.target)
    os.makedirs(os.path.dirname(made), exist_ok=True)
    status = []
    printed, err = run(picture.command, cwd, env, timeout, status)
    where = f"{picture.doc}:{picture.line}"
    if status == [SKIP_STATUS]:
        raise Skipped(f"{where}: `{picture.command}` cannot draw it here" + (f" ({err})" if err else ""))
    if printed is None:
        return None, f"{where}: `{picture.command}` {err}"
    if not os.path.isfile(made):
        return None, f"{where}: `{picture.command}` wrote no {picture.target}" + (
            f" ({err})" if err else "")
    return made, None


def check_picture(picture, root, scratch, env, timeout, skipped):
    try:
        made, fault = draw(picture, scratch, env, timeout)
    except Skipped as why:
        skipped.append(str(why))
        return []
    if fault:
        return [fault]
    committed = os.path.join(picture.folder, picture.target)
    where = f"{picture.doc}:{picture.line}"
    if not os.path.isfile(os.path.join(root, committed)):
        return [f"{where}: {committed} is not there; make it with `make docs`"]
    with open(made, "rb") as a, open(os.path.join(root, committed), "rb") as b:
        if a.read() != b.read():
            return [f"{where}: {committed} is stale: the build draws it differently; "
                    "remake it with `make docs` and commit it"]
    return []


def remake_picture(picture, root, scratch, env, timeout):
    try:
        made, fault = draw(picture, scratch, env, timeout)
    except Skipped as why:
        return [str(why)]
    if fault:
        return [fault]
    committed = os.path.join(picture.folder, picture.target)
    shutil.copyfile(made, os.path.join(root, committed))
    print(f"remade {committed}")
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", required=True, help="the project's source folder")
    parser.add_argument("--program", action="append", default=[], help="NAME=PATH")
    parser.add_argument("--examples", action="store_true", help="check the example outputs")
    parser.add_argument("--pictures", action="store_true", help="check the pictures")
    parser.add_argument("--paths", action="store_true", help="check the paths the docs name")
    parser.add_argument("--remake", action="store_true", help="write the pictures afresh")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    if not (args.examples or args.pictures or args.paths):
        args.examples = args.pictures = args.paths = True
    root = os.path.abspath(args.root)
    scale = float(os.environ.get("BINBOT_TEST_TIME_SCALE", "1") or 1)
    timeout = 60 * scale

    example_faults, picture_faults, examples, pictures = [], [], [], []
    docs = markdown_files(root)
    for doc in docs:
        e, p = parse(root, doc, example_faults, picture_faults)
        examples += e
        pictures += p
    faults = []
    if args.examples and not args.remake:
        faults += example_faults
    if args.pictures or args.remake:
        faults += picture_faults
    if args.paths and not args.remake:
        faults += check_paths(root, docs)

    skipped = []
    scratch = tempfile.mkdtemp(prefix="check_docs.")
    try:
        env = environment(program_dir(args.program, scratch))
        jobs = []
        with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            if args.remake:
                jobs += [pool.submit(remake_picture, p, root, scratch, env, timeout)
                         for p in pictures]
            else:
                if args.examples:
                    jobs += [pool.submit(check_example, e, scratch, env, timeout) for e in examples]
                if args.pictures:
                    jobs += [pool.submit(check_picture, p, root, scratch, env, timeout, skipped)
                             for p in pictures]
            for job in jobs:
                faults += job.result()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check_docs: {len(faults)} fault(s) in the docs; each names its file and line",
              file=sys.stderr)
        return 1
    if not args.remake:
        kinds = []
        if args.examples:
            kinds.append(f"{len(examples)} example outputs")
        if args.pictures:
            kinds.append(f"{len(pictures) - len(skipped)} pictures")
        if args.paths:
            kinds.append("the paths they name")
        print(f"check_docs: {', '.join(kinds)} in {len(docs)} files match the tree and the build")
        for why in skipped:
            print(f"check_docs: skipped {why}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
