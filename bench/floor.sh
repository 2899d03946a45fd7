#!/usr/bin/env bash
# How far a small run is from its floor: loopcheck's whole run on a workload
# (the example by default) timed beside font_floor, which makes only the
# Fontconfig and FreeType calls that every run with text must make (load the
# configuration, resolve sans-serif, list the family's faces, open the two
# faces a run draws with, render one glyph) and nothing else. Both run from
# the same folder with standard output to /dev/null, in one session, so that
# they see the machine in the same state.
#
# With hyperfine (Debian package `hyperfine`): RUNS runs of each after 10
# warm-up runs, started without a shell; prints hyperfine's summary, then the
# median, mean and minimum of each and the ratio of the medians. Without
# it: ROUNDS rounds that each time a loop of RUNS runs of one program and
# then of the other with /usr/bin/time (Debian package `time`); prints the
# median over rounds of the time per run, loop overhead included for both.
#
# Usage: bench/floor.sh [BUILD_DIR] [WORKLOAD]
#   defaults: BUILD_DIR = build, WORKLOAD = example; RUNS (environment),
#   default 200 with hyperfine, 50 without; ROUNDS default 9.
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

lscpu | grep 'Model name' || true
echo "font_floor: $("$floor")"
"$bin" > /dev/null

if command -v hyperfine > /dev/null; then
  runs=${RUNS:-200}
  hyperfine -N --warmup 10 --runs "$runs" --export-json "$tmp/times.json" \
    -n "loopcheck ($workload)" "$bin" -n font_floor "$floor"
  python3 - "$tmp/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
print(f"{'program':24s} {'median_ms':>9s} {'mean_ms':>8s} {'min_ms':>7s}")
for r in results:
    print(f"{r['command']:24s} {r['median'] * 1e3:9.2f} {r['mean'] * 1e3:8.2f} "
          f"{r['min'] * 1e3:7.2f}")
whole, floor = results[0]["median"], results[1]["median"]
print(f"whole run / floor (medians): {whole / floor:.2f}")
PY
  exit 0
fi

if [ ! -x /usr/bin/time ]; then
  echo "neither hyperfine nor /usr/bin/time found: install the Debian" \
    "package 'hyperfine' or 'time'" >&2
  exit 1
fi
runs=${RUNS:-50}
rounds=${ROUNDS:-9}
# Seconds per run of a loop of $runs runs of "$1".
per_run() {
  /usr/bin/time -f "%e" -o "$tmp/time" \
    sh -c 'for _ in $(seq "$2"); do "$1" > /dev/null; done' sh "$1" "$runs"
  python3 -c 'import sys; print(float(open(sys.argv[1]).read().split()[-1]) / int(sys.argv[2]))' \
    "$tmp/time" "$runs"
}
: > "$tmp/whole"
: > "$tmp/floor"
for _ in $(seq "$rounds"); do
  per_run "$bin" >> "$tmp/whole"
  per_run "$floor" >> "$tmp/floor"
done
python3 - "$tmp/whole" "$tmp/floor" "$workload" <<'PY'
import statistics, sys
whole = statistics.median(float(x) for x in open(sys.argv[1]))
floor = statistics.median(float(x) for x in open(sys.argv[2]))
print(f"loopcheck ({sys.argv[3]}): {whole * 1e3:.2f} ms per run (median of rounds)")
print(f"font_floor: {floor * 1e3:.2f} ms per run (median of rounds)")
print(f"whole run / floor (medians): {whole / floor:.2f}")
PY
