#!/usr/bin/env bash
# Builds the Release tree and runs every benchmark program in full (./run bench [filter]).
# The drawing benchmark needs an X server: Xvfb is started when DISPLAY is unset.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/xvfb.sh
start_xvfb_if_needed
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
for b in build/bench/*/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  if [ $# -gt 0 ]; then "$b" --benchmark_filter="$1"; else "$b"; fi
done
