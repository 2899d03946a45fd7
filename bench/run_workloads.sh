#!/usr/bin/env bash
# Runs loopcheck on seeded workloads and prints, per workload: the size of
# standard output, wall time and peak memory with standard output to a file,
# to /dev/null and into a pipe, the run's own "Algorithm took" figure, and the
# picture stage (wall time minus that figure), and the wall time of the plain
# yardstick (the plain search printing the same log, no picture) with
# standard output to /dev/null beside loopcheck's. The last column is
# loopcheck's wall time over the plain yardstick's, both with standard output
# to /dev/null, timed side by side: ROUNDS (environment, default 3) rounds
# that each run one and then the other, the ratio of the medians. For
# ring-200 it adds `cat` pushing the same bytes through the same kind of
# pipe.
#
# Usage: bench/run_workloads.sh [BUILD_DIR] [WORKLOAD ...]
# Needs /usr/bin/time (Debian package `time`) and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
shift || true
workloads=("$@")
if [ ${#workloads[@]} -eq 0 ]; then
  workloads=(example ring-200 complete-12-300 random-300-3-400 bignodes-200000
             complete-12-1000 random-1000-3-400)
fi
bin=$build/src/main/loopcheck
plain=$build/bench/plain_loopcheck
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Prints "wall_seconds peak_kib" of a command run in the current folder.
measure() {
  /usr/bin/time -f "%e %M" -o "$tmp/time" "$@"
  cat "$tmp/time"
}

# Prints loopcheck's median wall time over plain_loopcheck's, the two run in
# turn in the current folder with standard output to /dev/null.
over_plain() {
  python3 - "$bin" "$plain" "${ROUNDS:-3}" <<'PY'
import statistics, subprocess, sys, time
programs, rounds = sys.argv[1:3], int(sys.argv[3])
times = [[], []]
for _ in range(rounds):
    for program, taken in zip(programs, times):
        start = time.perf_counter()
        subprocess.run([program], stdout=subprocess.DEVNULL, check=True)
        taken.append(time.perf_counter() - start)
print(f"{statistics.median(times[0]) / statistics.median(times[1]):.2f}")
PY
}

figure() { sed -n 's/^Algorithm took \(.*\)\.$/\1/p' "$1" | tail -n 1; }

to_seconds() {
  python3 -c '
import re, sys
m = re.fullmatch(r"([0-9.]+)(s|ms|\u00b5s|ns)", sys.argv[1])
scale = {"s": 1, "ms": 1e-3, "\u00b5s": 1e-6, "ns": 1e-9}[m.group(2)]
print(f"{float(m.group(1)) * scale:.4f}")' "$1"
}

printf '%-18s %11s %9s %9s %9s %9s %9s %9s %9s %10s %8s\n' workload stdout_B \
  wall_file search_s picture_s wall_null rss_null_MB wall_pipe search_pipe \
  plain_null over_plain
for w in "${workloads[@]}"; do
  dir=$tmp/$w
  mkdir -p "$dir"
  python3 "$here/gen_workload.py" "$w" > "$dir/Data.txt"
  cd "$dir"
  read -r wall_file _ < <(measure sh -c "exec '$bin' > '$dir/out.txt'")
  bytes=$(stat -c %s "$dir/out.txt")
  search=$(to_seconds "$(figure "$dir/out.txt")")
  picture=$(python3 -c "print(f'{max(0.0, $wall_file - $search):.3f}')")
  rm -f "$dir/out.txt"
  read -r wall_null rss_null < <(measure sh -c "exec '$bin' > /dev/null")
  read -r wall_pipe _ < <(measure sh -c "'$bin' | python3 '$here/count_tail.py' > '$dir/pipe.txt'")
  search_pipe=$(to_seconds "$(sed 's/^[0-9]* Algorithm took \(.*\)\.$/\1/' "$dir/pipe.txt")")
  plain_null=-
  ratio=-
  if [ -x "$plain" ]; then
    read -r plain_null _ < <(measure sh -c "exec '$plain' > /dev/null")
    ratio=$(over_plain)
  fi
  printf '%-18s %11s %9s %9s %9s %9s %9s %9s %9s %10s %8s\n' "$w" "$bytes" "$wall_file" \
    "$search" "$picture" "$wall_null" "$((rss_null / 1024))" "$wall_pipe" "$search_pipe" \
    "$plain_null" "$ratio"
  if [ "$w" = ring-200 ] && [ -x "$plain" ]; then
    "$bin" > "$dir/log.txt"
    read -r cat_wall _ < <(measure sh -c "cat '$dir/log.txt' | python3 '$here/count_tail.py' > /dev/null")
    read -r plain_wall _ < <(measure sh -c "'$plain' | python3 '$here/count_tail.py' > '$dir/plain.txt'")
    plain_search=$(to_seconds "$(sed 's/^[0-9]* Algorithm took \(.*\)\.$/\1/' "$dir/plain.txt")")
    echo "  ring-200 pipe: cat pushes the same bytes in ${cat_wall}s;" \
      "plain yardstick search ${plain_search}s (wall ${plain_wall}s)"
    rm -f "$dir/log.txt"
  fi
  cd "$here"
done
