#!/usr/bin/env bash
# Compares loopcheck with Graphviz drawing the same picture to PNG
# (`neato -n2 -Tpng`): every node pinned at the pixel loopcheck puts it on,
# with the same canvas size, disc size, colours, label font and size, links
# in stroke width 4, each loop's links in stroke width 5 and its nodes once
# more in the loop colour, and the report as text below the graph.
#
# For each workload, over RUNS rounds that each run both programs (so that
# both see the machine in the same state): the median wall time of a whole
# loopcheck run with standard output to /dev/null, its picture stage (the
# wall time of a second run with standard output to a file in memory, minus
# that run's own "Algorithm took" figure), the median wall time of the whole
# `neato -n2 -Tpng` process, and the medians of the per-round ratios
# neato / whole run and neato / picture stage. Also
# the median time of one draw_image call inside a fresh process
# (`picture_bench --cold`, font selection and first-touch memory included).
#
# Usage: bench/picture_vs_dot.sh [BUILD_DIR] [WORKLOAD ...]
#   defaults: BUILD_DIR = build, workloads = example random-1000-3-400
#   ring-200 complete-12-300 bignodes-200000
#   RUNS (environment) = rounds per workload, default 15; PICTURE_BENCH = the
#   picture_bench binary, default BUILD_DIR/bench/picture_bench.
# Needs python3 and Graphviz (Debian package `graphviz`).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
shift || true
workloads=("$@")
if [ ${#workloads[@]} -eq 0 ]; then
  workloads=(example random-1000-3-400 ring-200 complete-12-300
             bignodes-200000)
fi
runs=${RUNS:-15}
bench=${PICTURE_BENCH:-$build/bench/picture_bench}
if ! command -v neato > /dev/null; then
  echo "neato not found: install the Debian package 'graphviz'" >&2
  exit 1
fi
bin=$build/src/main/loopcheck
if [ ! -x "$bench" ] || [ ! -x "$bin" ]; then
  echo "$bench or $bin not found: build the targets picture_bench and loopcheck" >&2
  exit 1
fi
tmp=$(mktemp -d)
# The log goes to memory where the system has a memory file system: tens of
# megabytes waiting to be written to disk would slow down the picture's own
# file and count against the picture stage.
logs=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$tmp" "$logs"' EXIT

# Writes the picture of a data file, with the loops and report that
# loopcheck printed for it (its standard output, in $2), as DOT: every node
# pinned at the pixel the picture puts it on (Graphviz's y axis points up,
# hence H - y), links without arrowheads in stroke width 4, then per loop
# its links in width 5 and its nodes once more, in the loop colour, and the
# report lines as one text node where the report starts.
to_dot() {
  python3 - "$1" "$2" <<'PY'
import math, re, sys

nodes = []
for line in open(sys.argv[1]):
    line = line.strip()
    if ":" not in line:
        continue
    head, rest = line.split(":", 1)
    links = rest.split(":", 1)[0]
    nodes.append((int(head), [int(x) for x in links.split(",") if x]))
report, loops = [], []
for line in open(sys.argv[2], encoding="utf-8"):
    m = re.fullmatch(r" \u2022 Loop \((.*)\) is a cycle\n", line)
    if line == "List of loops:\n" or m:
        report.append(line.rstrip("\n"))
    if m:
        loops.append([int(x) for x in m.group(1).split(", ")])


def pixel(x, y):
    px = 10 + math.floor(779 * (x / 800) + 0.001)
    py = 789 + math.ceil(-779 * (y / 800) - 0.001)
    return min(max(px, 10), 790), min(max(py, 10), 790)


n = len(nodes)
pos = {}
for i, (node_id, _) in enumerate(nodes):
    angle = (i * 6.283185307179586) / n
    pos[node_id] = pixel(math.cos(angle) * 300 + 400,
                         math.sin(angle) * 300 + 400)
height = 900 + 40 * len(report)
out = ['digraph G {',
       f'  graph [bgcolor="#262624" bb="0,0,800,{height}" pad=0 dpi=72];',
       '  node [shape=circle fixedsize=true width=0.8333 style=filled '
       'color="#484844" fillcolor="#484844" fontcolor="#faf9f5" '
       'fontname="sans-serif:bold" fontsize=40];',
       '  edge [color="#484844" penwidth=4 arrowhead=none];']
for node_id, (x, y) in pos.items():
    out.append(f'  "{node_id}" [pos="{x},{height - y}!"];')
for node_id, links in nodes:
    for to in links:
        if to in pos:
            out.append(f'  "{node_id}" -> "{to}";')
for i, loop in enumerate(loops):
    for a, b in zip(loop, loop[1:]):
        if a in pos and b in pos:
            out.append(f'  "{a}" -> "{b}" [color="#d97757" penwidth=5];')
    for node_id in sorted(set(loop)):
        if node_id in pos:
            x, y = pos[node_id]
            out.append(f'  "l{i}_{node_id}" [label="{node_id}" '
                       f'color="#d97757" fillcolor="#d97757" '
                       f'pos="{x},{height - y}!"];')
text = "".join(line.replace('"', '\\"') + "\\l" for line in report)
middle = height - 830 - 20 * len(report)
out.append(f'  report [shape=plaintext style="" fontname="sans-serif" '
           f'fontsize=30 label="{text}" pos="400,{middle}!"];')
out.append("}")
print("\n".join(out))
PY
}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Runs loopcheck (twice) and neato in turn, RUNS rounds, in the current
# folder and prints the medians: loopcheck's whole run, its picture stage,
# neato's wall time, and the per-round ratios neato / whole run and neato /
# picture stage. Both programs are started the
# same way and timed from just before the start to just after the end.
rounds() {
  python3 - "$bin" "$runs" "$logs/out.txt" <<'PY'
import os, re, statistics, sys, time
binary, runs, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
scale = {"s": 1e3, "ms": 1.0, "\u00b5s": 1e-3, "ns": 1e-6}


def timed(argv, out):
    fd = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, fd, 1)])
    os.waitpid(pid, 0)
    elapsed = (time.perf_counter() - start) * 1e3
    os.close(fd)
    return elapsed


neato = [p for p in os.environ["PATH"].split(":")
         if os.access(os.path.join(p, "neato"), os.X_OK)][0] + "/neato"
walls, stages, dots, whole_ratios, stage_ratios = [], [], [], [], []
for _ in range(runs):
    # Truncating the last log would count against the next run.
    if os.path.exists(log):
        os.remove(log)
    wall = timed([binary], os.devnull)
    logged = timed([binary], log)
    last = open(log, encoding="utf-8").read().splitlines()[-1]
    m = re.fullmatch(r"Algorithm took ([0-9.]+)(s|ms|\u00b5s|ns)\.", last)
    stage = logged - float(m.group(1)) * scale[m.group(2)]
    dot = timed([neato, "-q", "-n2", "-Tpng", "graph.dot", "-o", "neato.png"],
                os.devnull)
    walls.append(wall)
    stages.append(stage)
    dots.append(dot)
    whole_ratios.append(dot / wall)
    stage_ratios.append(dot / stage)
print(f"{statistics.median(walls):.1f} {statistics.median(stages):.1f} "
      f"{statistics.median(dots):.1f} {statistics.median(whole_ratios):.2f} "
      f"{statistics.median(stage_ratios):.2f}")
PY
}

printf '%-18s %9s %13s %10s %11s %11s %13s\n' workload whole_ms \
  picture_stage neato_ms neato/whole neato/stage draw_image_ms
for w in "${workloads[@]}"; do
  mkdir -p "$tmp/$w"
  cd "$tmp/$w"
  python3 "$here/gen_workload.py" "$w" > Data.txt
  "$bin" > "$logs/first.txt"
  to_dot Data.txt "$logs/first.txt" > graph.dot
  read -r whole stage dot whole_ratio stage_ratio < <(rounds)
  draw=$(for _ in $(seq "$runs"); do
    LOOPCHECK_GEN_WORKLOAD="$here/gen_workload.py" "$bench" --cold "$w"
  done | median)
  printf '%-18s %9.1f %13.1f %10.1f %11.2f %11.2f %13.1f\n' "$w" "$whole" \
    "$stage" "$dot" "$whole_ratio" "$stage_ratio" "$draw"
done
