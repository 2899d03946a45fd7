#!/usr/bin/env bash
# Compares the picture stage with Graphviz drawing the same nodes at the same
# pinned positions with the same links to PNG (`neato -n2 -Tpng`).
#
# For each workload: the median wall time of the picture stage measured
# inside a fresh process (`picture_bench --cold`, which times one draw_image
# call with font selection and first-touch memory included), and the median
# wall time of the whole `neato -n2 -Tpng` process, over RUNS fresh runs.
#
# Usage: bench/picture_vs_dot.sh [BUILD_DIR] [WORKLOAD ...]
#   defaults: BUILD_DIR = build, workloads = example random-1000-3-400
#   RUNS (environment) = runs per figure, default 7; PICTURE_BENCH = the
#   picture_bench binary, default BUILD_DIR/bench/picture_bench.
# Needs python3 and Graphviz (Debian package `graphviz`).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
shift || true
workloads=("$@")
if [ ${#workloads[@]} -eq 0 ]; then
  workloads=(example random-1000-3-400)
fi
runs=${RUNS:-7}
bench=${PICTURE_BENCH:-$build/bench/picture_bench}
if ! command -v neato > /dev/null; then
  echo "neato not found: install the Debian package 'graphviz'" >&2
  exit 1
fi
if [ ! -x "$bench" ]; then
  echo "$bench not found: build the target picture_bench" >&2
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Writes the graph of a data file as DOT: every node pinned at the pixel the
# picture puts it on (Graphviz's y axis points up, hence H - y), the picture's
# canvas size, disc size, colours, label font and size, links without
# arrowheads in stroke width 4.
to_dot() {
  python3 - "$1" <<'EOF'
import math, sys

nodes = []
for line in open(sys.argv[1]):
    line = line.strip()
    if ":" not in line:
        continue
    head, rest = line.split(":", 1)
    links = rest.split(":", 1)[0]
    nodes.append((int(head), [int(x) for x in links.split(",") if x]))

def pixel(x, y):
    px = 10 + math.floor(779 * (x / 800) + 0.001)
    py = 789 + math.ceil(-779 * (y / 800) - 0.001)
    return min(max(px, 10), 790), min(max(py, 10), 790)

n = len(nodes)
pos = {}
for i, (node_id, _) in enumerate(nodes):
    angle = (i * 6.283185307179586) / n
    pos[node_id] = pixel(math.cos(angle) * 300 + 400, math.sin(angle) * 300 + 400)
height = 940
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
out.append("}")
print("\n".join(out))
EOF
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

wall_ms() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000))e-3
}

printf '%-20s %12s %12s %8s\n' workload picture_ms neato_ms ratio
for w in "${workloads[@]}"; do
  python3 "$here/gen_workload.py" "$w" > "$tmp/Data.txt"
  to_dot "$tmp/Data.txt" > "$tmp/graph.dot"
  picture=$(for _ in $(seq "$runs"); do
    LOOPCHECK_GEN_WORKLOAD="$here/gen_workload.py" "$bench" --cold "$w"
  done | median)
  neato=$(for _ in $(seq "$runs"); do
    wall_ms neato -q -n2 -Tpng "$tmp/graph.dot" -o "$tmp/neato.png"
  done | awk '{printf "%.3f\n", $1}' | median)
  printf '%-20s %12.1f %12.1f %8.1f\n' "$w" "$picture" "$neato" \
    "$(awk -v a="$neato" -v b="$picture" 'BEGIN {print a / b}')"
done
