#!/usr/bin/env bash
# Peak memory and wall time of whole runs of loopcheck beside the plain
# yardstick (bench/plain_loopcheck: the same run without a picture), on
# seeded workloads. Each of ROUNDS rounds (environment, default 3) runs the
# pair in both orders, loopcheck first and then plain, and plain first and
# then loopcheck, so that neither always runs on a cache the other warmed.
# Per workload it prints, for each program, the peak resident set ("Maximum
# resident set size" of /usr/bin/time -v) and the wall time, the medians of
# its 2 x ROUNDS runs, and then loopcheck's peak less plain's and its wall
# time over plain's.
#
# Usage: bench/peak_vs_plain.sh [BUILD_DIR] [WORKLOAD ...]
# A workload is a name for bench/gen_workload.py (default bignodes-2000000)
# or a folder that holds a Data.txt. Needs /usr/bin/time (Debian package
# `time`) and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
shift || true
workloads=("$@")
if [ ${#workloads[@]} -eq 0 ]; then workloads=(bignodes-2000000); fi
bin=$build/src/main/loopcheck
plain=$build/bench/plain_loopcheck
rounds=${ROUNDS:-3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Appends "peak_kib wall_seconds" of one run of $1, in the current folder,
# to $2.
run_one() {
  /usr/bin/time -v -o "$tmp/time" "$1" > /dev/null
  python3 - "$tmp/time" >> "$2" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)[1])
wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", text)[1]
seconds = 0.0
for part in wall.split(":"):
    seconds = seconds * 60 + float(part)
print(peak, seconds)
PY
}

printf '%-22s %12s %10s %12s %10s %12s %10s\n' workload \
  "peak MB" "wall s" "plain MB" "plain s" "extra MB" "wall x"
for w in "${workloads[@]}"; do
  dir=$tmp/run
  rm -rf "$dir" && mkdir -p "$dir"
  if [ -f "$w/Data.txt" ]; then
    cp "$w/Data.txt" "$dir/Data.txt"
  else
    python3 "$here/gen_workload.py" "$w" > "$dir/Data.txt"
  fi
  : > "$tmp/loopcheck" && : > "$tmp/plain"
  (
    cd "$dir"
    for _ in $(seq "$rounds"); do
      run_one "$bin" "$tmp/loopcheck"
      run_one "$plain" "$tmp/plain"
      run_one "$plain" "$tmp/plain"
      run_one "$bin" "$tmp/loopcheck"
    done
  )
  python3 - "$(basename "$w")" "$tmp/loopcheck" "$tmp/plain" <<'PY'
import statistics, sys
def medians(path):
    rows = [line.split() for line in open(path)]
    return (statistics.median(int(r[0]) for r in rows) / 1024,
            statistics.median(float(r[1]) for r in rows))
peak, wall = medians(sys.argv[2])
plain_peak, plain_wall = medians(sys.argv[3])
print(f"{sys.argv[1]:<22} {peak:12.1f} {wall:10.2f} {plain_peak:12.1f} "
      f"{plain_wall:10.2f} {peak - plain_peak:12.1f} "
      f"{wall / plain_wall if plain_wall else float('nan'):10.1f}")
PY
done
