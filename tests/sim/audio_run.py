#!/usr/bin/env python3
"""binbot-sim --audio: the run's announcements in a WAV file, each where the
run began it.

The narration on stderr says when each announcement began ("speech N: ...",
stamped with its virtual time); the file's cue list says where in the file
it is, labelled with that time. Checked: the cue list against the
narration; each non-silent stretch of the samples starting at its cue
point; the samples between two announcements as many as the virtual time
between them, unless the silence was long and is folded to the one short
gap; the run itself the same with and without --audio; espeak-ng loaded by
the run with --audio only; a path that cannot be written, or no voice to be
had, stops the run before it begins.

usage: audio_run.py PROGRAM [ARGS...]   (an emulator may come first)
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

LONG_SILENCE_S = 3.0   # longer silences are folded ...
FOLDED_S = 1.0         # ... to this
QUIET = 300            # a sample above this (of 32767) is sound
QUIET_BEFORE_S = 0.1   # silent before each announcement at least this long

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)
    return ok


def chunks(data):
    """The RIFF file's chunks: {id: [payload, ...]} and the LIST's sub-chunks."""
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV file"
    riff = struct.unpack("<I", data[4:8])[0]
    check(riff == len(data) - 8, "RIFF size %d for a file of %d bytes" % (riff, len(data)))
    out, i = {}, 12
    while i + 8 <= len(data):
        cid, size = data[i:i + 4], struct.unpack("<I", data[i + 4:i + 8])[0]
        out.setdefault(cid, []).append(data[i + 8:i + 8 + size])
        i += 8 + size + (size & 1)
    return out


def read_wav(path):
    c = chunks(open(path, "rb").read())
    fmt = c[b"fmt "][0]
    tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", fmt[:16])
    check((tag, channels, bits) == (1, 1, 16), "PCM mono 16-bit: %s" % ((tag, channels, bits),))
    raw = c[b"data"][0]
    samples = struct.unpack("<%dh" % (len(raw) // 2), raw)
    cue = c[b"cue "][0]
    n = struct.unpack("<I", cue[:4])[0]
    points = {}
    for k in range(n):
        cid, pos, chunk, _, _, offset = struct.unpack("<II4sIII", cue[4 + 24 * k:28 + 24 * k])
        check(chunk == b"data" and offset == pos, "cue %d points into the samples" % cid)
        points[cid] = pos
    labels = {}
    for lst in c.get(b"LIST", []):
        if lst[:4] != b"adtl":
            continue
        i = 4
        while i + 8 <= len(lst):
            sid, size = lst[i:i + 4], struct.unpack("<I", lst[i + 4:i + 8])[0]
            if sid == b"labl":
                cid = struct.unpack("<I", lst[i + 8:i + 12])[0]
                labels[cid] = lst[i + 12:i + 8 + size].rstrip(b"\0").decode()
            i += 8 + size + (size & 1)
    cues = []
    for cid in sorted(points):
        m = re.fullmatch(r"(\d+\.\d{6}) s: (\d)", labels.get(cid, ""))
        check(m is not None, "cue %d labelled with a time and a code: %r" % (cid, labels.get(cid)))
        if m:
            cues.append((points[cid], float(m.group(1)), int(m.group(2))))
    return rate, samples, cues


def loud(samples, lo, hi):
    """The first and last sample of sound in samples[lo:hi], or None."""
    idx = [i for i in range(max(lo, 0), min(hi, len(samples))) if abs(samples[i]) > QUIET]
    return (idx[0], idx[-1]) if idx else None


def same_run(trace):
    """A trace with the light sensor's descriptor left out: its number is
    whatever the process had open before (a picture's file, the sound's)."""
    t = re.sub(rb"wiringPiI2CSetup\((\d+)\) -> \d+", rb"wiringPiI2CSetup(\1) -> fd", trace)
    return re.sub(rb"(wiringPiI2C\w+)\(\d+", rb"\1(fd", t)


def narrated(err):
    """(virtual time, code) of each announcement the narration tells."""
    out = []
    for line in err.splitlines():
        m = re.match(r"\[sim +(\d+\.\d+) s \|[^]]*\] speech (\d): ", line)
        if m:
            out.append((float(m.group(1)), int(m.group(2))))
    return out


def run(cmd, env=None):
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, env=env)


def main():
    program = sys.argv[1:]
    with tempfile.TemporaryDirectory() as d:
        wav = os.path.join(d, "run.wav")
        # Visits with a full bin: codes 2, 4, 5 and 3, and long silences
        # between the visits.
        args = ["--seed", "1", "--visits", "3", "--trace", os.path.join(d, "a.trace")]
        heard = run(program + args + ["--audio", wav])
        check(heard.returncode == 0, "--audio run: status %d: %s" % (heard.returncode,
                                                                    heard.stderr[-300:]))
        err = heard.stderr.decode()
        check("cut there" not in err, "an announcement outlasts its time in the run: " + err)
        rate, samples, cues = read_wav(wav)
        told = narrated(err)
        check(len(told) >= 5, "the run says %d announcements" % len(told))
        check([(round(t, 3), c) for _, t, c in cues] == [(round(t, 3), c) for t, c in told],
              "the cue list against the narration: %s vs %s" % (cues[:6], told[:6]))
        # Each announcement's sound begins at its cue, after a silence, and
        # lasts until the next one's silence at most; nothing sounds before
        # the first.
        check(not cues or loud(samples, 0, cues[0][0]) is None, "sound before the first cue")
        ends, folded = [], 0
        for k, (pos, t, code) in enumerate(cues):
            nxt = cues[k + 1][0] if k + 1 < len(cues) else len(samples)
            s = loud(samples, pos, nxt)
            # espeak-ng's own lead-in is a few milliseconds of near-silence.
            check(s is not None and s[0] - pos < 0.05 * rate,
                  "announcement %d at %.3f s: sound from %s, cue at %d" % (code, t, s, pos))
            check(k + 1 == len(cues) or loud(samples, nxt - int(QUIET_BEFORE_S * rate), nxt) is None,
                  "announcement %d at %.3f s: no silence before the next one" % (code, t))
            ends.append(s[1] if s else pos)
        for k in range(1, len(cues)):
            (p0, t0, _), (p1, t1, _) = cues[k - 1], cues[k]
            silence_s = t1 - t0 - (ends[k - 1] - p0) / rate
            if silence_s < LONG_SILENCE_S - 0.1:
                # Unfolded: as many samples as the virtual time between them.
                check(abs((p1 - p0) - (t1 - t0) * rate) <= 2,
                      "%.3f s to %.3f s: %d samples apart" % (t0, t1, p1 - p0))
            elif silence_s > LONG_SILENCE_S + 0.1:
                folded += 1
                check(FOLDED_S - 0.1 < (p1 - ends[k - 1]) / rate < FOLDED_S + 0.1,
                      "the silence from %.3f s to %.3f s folded to %.2f s" % (
                          t0, t1, (p1 - ends[k - 1]) / rate))
        # Heard or not, the run is the same.
        quiet = run(program + ["--seed", "1", "--visits", "3", "--trace", os.path.join(d, "b.trace")])
        check(quiet.stdout == heard.stdout, "stdout changed by --audio")
        check(same_run(open(os.path.join(d, "a.trace"), "rb").read()) ==
              same_run(open(os.path.join(d, "b.trace"), "rb").read()), "trace changed by --audio")
        check(narrated(quiet.stderr.decode()) == told, "the announcements changed by --audio")

        # espeak-ng is loaded by a run with --audio only (the dynamic
        # loader's own account of the files it opens).
        env = dict(os.environ, LD_DEBUG="files")
        for audio, want in ((False, False), (True, True)):
            r = run(program + ["--visits", "1"] + (["--audio", wav] if audio else []), env)
            loaded = b"libespeak-ng" in r.stderr
            check(loaded == want, "--audio %s: espeak-ng %s" % (
                "given" if audio else "not given", "loaded" if loaded else "not loaded"))

        # Refused before the run: a file that cannot be written, no voice.
        r = run(program + ["--audio", os.path.join(d, "no", "such", "dir", "x.wav")])
        check(r.returncode == 1 and b"cannot write" in r.stderr and not r.stdout,
              "unwritable --audio: status %d, %r" % (r.returncode, r.stderr[-200:]))
        alone = os.path.join(d, "alone")
        os.mkdir(alone)
        exe = next(a for a in program if os.path.basename(a) == "binbot-sim")
        shutil.copy(exe, alone)
        moved = [os.path.join(alone, "binbot-sim") if a == exe else a for a in program]
        r = run(moved + ["--audio", wav])
        check(r.returncode == 1 and b"no voice here" in r.stderr and not r.stdout,
              "--audio without the voice module: status %d, %r" % (r.returncode, r.stderr[-300:]))
    if failures:
        sys.exit(1)
    print("audio: ok (%d announcements, %d silences folded)" % (len(cues), folded))


if __name__ == "__main__":
    main()
