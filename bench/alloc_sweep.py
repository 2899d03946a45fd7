#!/usr/bin/env python3
"""Fails allocations and FreeType calls of a loopcheck run, one point at a
time, and sorts how each run ended.

A point is the k-th allocation failing alone ("at"), every allocation from
the k-th on ("from"), or the k-th call of a FreeType function failing with
FT_Err_Out_Of_Memory ("ft"). A run ends right when it exits 0 with the
untouched output (standard output less the timing line, and graph.png's
pixels) or exits 101 with "Memory ran out while" on standard error and
standard output a prefix of the untouched one. Anything else is listed.

Usage: bench/alloc_sweep.py [--build DIR] [--data FILE] [--step N]
                            [--modes at,from,ft] [--jobs N] [--fonts F,...]
                            [--spare LIBRARIES]
The injectors are the test libraries tests/liballoc_fail.so and
tests/libft_fail.so of a Release build (sanitizers bring an allocator of
their own). The font folder holds copies of the DejaVu faces named.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

FT_CALLS = ["FT_Init_FreeType", "FT_Open_Face", "FT_Load_Glyph",
            "FT_Set_Char_Size", "FT_Load_Sfnt_Table"]
DEJAVU = "/usr/share/fonts/truetype/dejavu"


def pixels(path):
    """The decoded rows of an 8-bit RGB PNG as loopcheck writes it."""
    with open(path, "rb") as f:
        data = f.read()
    at, idat, size = 8, b"", None
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            size = (int.from_bytes(body[:4], "big"),
                    int.from_bytes(body[4:8], "big"))
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    return size, zlib.decompress(idat)


def without_timing(out):
    return re.sub(rb"Algorithm took [^\n]*\n$", b"", out)


class Sweep:
    def __init__(self, args):
        self.args = args
        self.root = tempfile.mkdtemp(prefix="alloc-sweep-")
        fonts = os.path.join(self.root, "fonts")
        os.makedirs(fonts)
        for face in args.fonts.split(","):
            shutil.copy(os.path.join(DEJAVU, face), fonts)
        self.conf = os.path.join(self.root, "fonts.conf")
        with open(self.conf, "w") as f:
            f.write('<?xml version="1.0"?>\n<fontconfig>\n<dir>%s</dir>\n'
                    '<cachedir>%s/cache</cachedir>\n</fontconfig>\n'
                    % (fonts, self.root))
        build = os.path.abspath(args.build)
        self.binary = os.path.join(build, "src/main/loopcheck")
        self.injectors = os.path.join(build, "tests")
        self.spare = {"ALLOC_SPARE": args.spare} if args.spare else {}
        self.good = self.run("good", {})
        if self.good[0] != 0:
            sys.exit("the untouched run failed: %r" % (self.good,))
        self.good_pixels = pixels(self.good[3])

    def run(self, name, env, injector=None):
        work = os.path.join(self.root, "work-" + name)
        os.makedirs(work, exist_ok=True)
        shutil.copy(os.path.abspath(self.args.data),
                    os.path.join(work, "Data.txt"))
        full = {"PATH": "/usr/bin:/bin", "FONTCONFIG_FILE": self.conf}
        full.update(env)
        if injector:
            full["LD_PRELOAD"] = os.path.join(self.injectors, injector)
        try:
            done = subprocess.run([self.binary], cwd=work, env=full,
                                  capture_output=True, timeout=60)
            status = done.returncode
            out, err = done.stdout, done.stderr
        except subprocess.TimeoutExpired:
            status, out, err = "hang", b"", b""
        return status, out, err, os.path.join(work, "graph.png"), work

    def judge(self, outcome):
        status, out, err, png, work = outcome
        good_out = without_timing(self.good[1])
        if status == 0:
            if without_timing(out) != good_out:
                return "status 0 with other output"
            try:
                if pixels(png) != self.good_pixels:
                    return "status 0 with another picture"
            except (OSError, zlib.error, ValueError):
                return "status 0 without a whole picture"
            return "ok"
        if status == 101:
            if b"Memory ran out while" not in err:
                return "101: " + err.decode(errors="replace").strip()[-80:]
            if not good_out.startswith(out):
                return "101 with other output"
            return "memory stop"
        if isinstance(status, int) and status < 0:
            return "signal %d" % -status
        return "status %s: %s" % (status,
                                  err.decode(errors="replace").strip()[-80:])

    def point(self, mode, k, call=None):
        name = "%s-%s-%d" % (mode, call or "", k)
        if mode == "ft":
            env = {"FT_FAIL_CALL": call, "FT_FAIL_AT": str(k)}
            outcome = self.run(name, env, "libft_fail.so")
        else:
            env = dict(self.spare)
            env["ALLOC_FAIL_AT" if mode == "at" else "ALLOC_FAIL_FROM"] = str(k)
            outcome = self.run(name, env, "liballoc_fail.so")
        verdict = self.judge(outcome)
        shutil.rmtree(outcome[4], ignore_errors=True)
        return name, verdict

    def counts(self):
        count_file = os.path.join(self.root, "count")
        self.run("count", dict(self.spare, ALLOC_COUNT_FILE=count_file),
                 "liballoc_fail.so")
        with open(count_file) as f:
            allocations = int(f.read())
        self.run("count-ft", {"FT_COUNT_FILE": count_file}, "libft_fail.so")
        with open(count_file) as f:
            calls = dict((n, int(c)) for n, c in
                         (line.split() for line in f if line.strip()))
        return allocations, calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    parser.add_argument("--data", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "examples",
        "Data.txt"))
    parser.add_argument("--step", type=int, default=1)
    parser.add_argument("--modes", default="at,from,ft")
    parser.add_argument("--jobs", type=int, default=4)
    # Fontconfig and its XML parser crash on some of their own failed
    # allocations (a null pointer used, a half-made configuration
    # destroyed): not the project's to mend, so by default they are spared.
    parser.add_argument("--spare", default="libfontconfig,libexpat")
    parser.add_argument("--fonts", default="DejaVuSans.ttf,"
                        "DejaVuSans-Bold.ttf,DejaVuSans-ExtraLight.ttf")
    args = parser.parse_args()
    sweep = Sweep(args)
    allocations, calls = sweep.counts()
    print("allocations: %d; FreeType calls: %s" % (allocations, calls))
    points = []
    for mode in args.modes.split(","):
        if mode == "ft":
            for call, n in calls.items():
                points += [("ft", k, call) for k in range(1, n + 1)]
        else:
            # The first allocation is the C++ runtime's emergency pool for
            # exceptions, made before main: without it no exception can be
            # thrown once memory runs out, so it is the runtime's, not the
            # project's.
            points += [(mode, k, None)
                       for k in range(2, allocations + 1, args.step)]
    tally = {}
    failures = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for name, verdict in pool.map(lambda p: sweep.point(*p), points):
            tally[verdict] = tally.get(verdict, 0) + 1
            if verdict not in ("ok", "memory stop"):
                failures.append((name, verdict))
    for verdict, n in sorted(tally.items(), key=lambda v: -v[1]):
        print("%7d  %s" % (n, verdict))
    for name, verdict in failures[:200]:
        print("FAIL %s: %s" % (name, verdict))
    shutil.rmtree(sweep.root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
