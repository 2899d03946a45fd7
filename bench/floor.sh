#!/usr/bin/env bash
# How far a small run is from its floor: loopcheck's whole run on a workload
# (the example by default) timed beside font_floor, which makes only the
# Fontconfig and FreeType calls that every run with text must make (load the
# configuration, resolve sans-serif, list the family's faces, open the two
# faces a run draws with, render one glyph) and nothing else, and beside
# `font_floor --write`, which then also writes graph.png in place with the
# bytes of the run's own picture (800 x 1020 for the example): the floor of
# a run that must leave its file on disk. All run from the same folder with
# standard output to /dev/null, in one session, so that they see the machine
# in the same state.
#
# The machine's speed drifts, so the two are timed in ROUNDS alternating
# rounds and the figures are medians over rounds. With hyperfine (Debian
# package `hyperfine`) each round is one hyperfine call timing RUNS runs of
# each, started without a shell, after 3 warm-up runs; without it each round
# times a loop of RUNS runs of one program and then of the other with
# /usr/bin/time (Debian package `time`), loop overhead included for both.
# Printed: per program the median over rounds of the median time per run,
# and the medians over rounds of the ratios whole run / floor and whole run
# / floor with the file.
#
# loopcheck and the floor with the file rewrite the graph.png of the run
# before them, as repeated runs in one folder do; FRESH=1 removes it before
# each of their runs (untimed), as for a first run in a folder.
#
# Usage: bench/floor.sh [BUILD_DIR] [WORKLOAD]
#   defaults: BUILD_DIR = build, WORKLOAD = example; ROUNDS (environment)
#   default 10; RUNS default 20 with hyperfine, 50 without.
# Needs python3 (bench/gen_workload.py).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
workload=${2:-example}
bin=$build/src/main/loopcheck
floor=$build/bench/font_floor
for program in "$bin" "$floor"; do
  if [ ! -x "$program" ]; then
    echo "$program not found: build the targets loopcheck and font_floor" >&2
    exit 1
  fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
python3 "$here/gen_workload.py" "$workload" > Data.txt

rounds=${ROUNDS:-10}
: > "$tmp/rounds"
lscpu | grep 'Model name' || true
echo "font_floor: $("$floor")"
"$bin" > /dev/null
# The picture the floor with the file writes: the run's own.
cp graph.png "$tmp/prepared.png"
python3 - "$tmp/prepared.png" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
width, height = struct.unpack(">II", data[16:24])
print(f"graph.png: {width} x {height}, {len(data)} bytes")
PY
floor_file="$floor --write $tmp/prepared.png"

if command -v hyperfine > /dev/null; then
  runs=${RUNS:-20}
  prepare=()
  if [ "${FRESH:-0}" = 1 ]; then
    prepare=(--prepare "rm -f graph.png" --prepare true --prepare "rm -f graph.png")
  fi
  for round in $(seq "$rounds"); do
    hyperfine -N --style none --warmup 3 --runs "$runs" \
      --export-json "$tmp/round$round.json" \
      "${prepare[@]}" "$bin" "$floor" "$floor_file" > /dev/null
    python3 - "$tmp/round$round.json" >> "$tmp/rounds" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
print(results[0]["median"], results[1]["median"], results[2]["median"])
PY
  done
else
  if [ ! -x /usr/bin/time ]; then
    echo "neither hyperfine nor /usr/bin/time found: install the Debian" \
      "package 'hyperfine' or 'time'" >&2
    exit 1
  fi
  runs=${RUNS:-50}
  # Seconds per run of a loop of $runs runs of the command "$1" (split at
  # blanks).
  per_run() {
    if [ "${FRESH:-0}" = 1 ]; then
      /usr/bin/time -f "%e" -o "$tmp/time" sh -c \
        'for _ in $(seq "$2"); do rm -f graph.png; $1 > /dev/null; done' \
        sh "$1" "$runs"
    else
      /usr/bin/time -f "%e" -o "$tmp/time" \
        sh -c 'for _ in $(seq "$2"); do $1 > /dev/null; done' sh "$1" "$runs"
    fi
    python3 -c 'import sys; print(float(open(sys.argv[1]).read().split()[-1]) / int(sys.argv[2]))' \
      "$tmp/time" "$runs"
  }
  for _ in $(seq "$rounds"); do
    echo "$(per_run "$bin") $(per_run "$floor") $(per_run "$floor_file")" >> "$tmp/rounds"
  done
fi
python3 - "$tmp/rounds" "$workload" "$runs" <<'PY'
import statistics, sys
rounds = [tuple(map(float, line.split())) for line in open(sys.argv[1])]
whole = statistics.median(r[0] for r in rounds)
floor = statistics.median(r[1] for r in rounds)
floor_file = statistics.median(r[2] for r in rounds)
ratio = statistics.median(r[0] / r[1] for r in rounds)
ratio_file = statistics.median(r[0] / r[2] for r in rounds)
print(f"{len(rounds)} rounds of {sys.argv[3]} runs each")
print(f"loopcheck ({sys.argv[2]}): {whole * 1e3:.2f} ms per run")
print(f"font_floor: {floor * 1e3:.2f} ms per run")
print(f"font_floor --write (the file too): {floor_file * 1e3:.2f} ms per run")
print(f"whole run / floor: {ratio:.2f}")
print(f"whole run / floor with the file: {ratio_file:.2f}")
PY
