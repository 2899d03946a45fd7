#!/usr/bin/env bash
# Prints the instructions the blitter's kernels run for one pass of each
# stroke_bench and glyph_bench case, per Highway target that valgrind runs
# (it has no AVX-512, so AVX3 is timed, not counted), with a second build's
# figures and the ratio beside them when one is given. Callgrind counts only
# inside the target's kernel (--toggle-collect), and the benchmark runs one
# iteration (a minimum time below any pass's).
#
# Usage: bench/kernel_counts.sh BUILD_DIR [OTHER_BUILD_DIR]
# Needs valgrind.
set -euo pipefail
new=$(cd "$1" && pwd)
other=${2:+$(cd "$2" && pwd)}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Prints the instructions of benchmark $2 of binary $1 inside functions $3.
count() {
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out" \
    --toggle-collect="$3" "$1" --benchmark_filter="^$2\$" \
    --benchmark_min_time=0.000000001 > /dev/null 2> "$tmp/log"
  awk '/^(summary|totals):/ {print $2; exit}' "$tmp/out"
}

for target in AVX2 SSE4 SSSE3 SCALAR; do
  cases=()
  for width in 4 5; do
    cases+=("stroke_bench BM_DrawStrokes/$target/$width DrawStroke"
            "stroke_bench BM_DrawLevelStrokes/$target/$width DrawStroke")
  done
  cases+=("glyph_bench BM_BlendReportLine/$target BlendGlyphRuns"
          "glyph_bench BM_BlendLabels/$target BlendGlyphRuns")
  for c in "${cases[@]}"; do
    read -r bench name kernel <<< "$c"
    toggle="picture::N_$target::$kernel*"
    line="$name $(count "$new/bench/$bench" "$name" "$toggle")"
    if [ -n "$other" ]; then
      base=$(count "$other/bench/$bench" "$name" "$toggle")
      line="$line $base $(awk -v a="${line##* }" -v b="$base" \
        'BEGIN {printf "%.3f", a / b}')"
    fi
    echo "$line"
  done
done
