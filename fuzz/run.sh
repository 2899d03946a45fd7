#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of
# seconds (default 30) on a copy of its seed corpus; fails on any finding.
# Usage: fuzz/run.sh [SECONDS] [TARGET ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(data_file_fuzz utf8_fuzz kern_fuzz png_fuzz picture_fuzz)
build=$root/build-fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLOOPCHECK_FUZZ=ON -DLOOPCHECK_WERROR=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
  seeds=$root/fuzz/corpus/${target%_fuzz}
  mkdir -p "$work/$target"
  echo "== $target for ${seconds}s"
  (cd "$work" && "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -max_len=4096 -timeout=10 -rss_limit_mb=2048 "$work/$target" "$seeds" 2>&1 |
    grep -E "^(#[0-9]+.*(DONE|INITED)|stat::|==[0-9]+==|SUMMARY|ERROR|artifact)" || true)
  if ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* >/dev/null 2>&1; then
    echo "$target found a failure:"
    ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null
    exit 1
  fi
done
