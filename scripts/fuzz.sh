#!/usr/bin/env bash
# Builds and runs the libFuzzer targets of fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   runs each target (all by default) for SECONDS
#                                           (default 600), VISTEL_FUZZ_JOBS at a time
#                                           (default 3), and prints the executions and
#                                           findings of each. ./run fuzz [SECONDS] is this.
#   scripts/fuzz.sh check BINARY SECONDS CORPUS...
#                                           one short run from the given corpus folders, into
#                                           a scratch folder (what the test command runs)
#
# Long runs keep what they learn in build-fuzz/corpus/<target>/ and start from it, the seed
# corpus (fuzz/make-seeds.py) and the regression inputs of fuzz/regressions/<target>/. A
# finding is saved as build-fuzz/findings/<target>/crash-... (or leak-, timeout-, oom-); run
# the target on that file alone to see it again: build-fuzz/fuzz/<target> FILE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The options of every run: a slow input is a finding after 60 s; memory as libFuzzer's
# default with room for the engine target's largest frames.
options=(-timeout=60 -rss_limit_mb=3072 -print_final_stats=1)

if [ "${1:-}" = check ]; then
  [ $# -ge 4 ] || { echo "usage: fuzz.sh check BINARY SECONDS CORPUS..." >&2; exit 2; }
  binary=$2 seconds=$3
  shift 3
  name=$(basename "$binary")
  findings="$(cd "$(dirname "$binary")/.." && pwd)/findings/$name"
  mkdir -p "$findings"
  work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-$name.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  corpora=()
  for d in "$@"; do [ -d "$d" ] && corpora+=("$d"); done
  "$binary" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$findings/" \
    "$work" "${corpora[@]}"
  exit
fi

seconds=${1:-600}
[ $# -gt 0 ] && shift
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: ./run fuzz [SECONDS] [TARGET...]" >&2
  exit 2
fi
jobs=${VISTEL_FUZZ_JOBS:-3}
cd "$root"
scripts/install-deps.sh
build=build-fuzz
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DVISTEL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$build" -j "${VISTEL_BUILD_JOBS:-6}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
mkdir -p "$build/logs"
touch "$build/logs/.start" # findings of this run are the files newer than it
echo "== fuzzing ${targets[*]} for $seconds s each, $jobs at a time; logs in $build/logs/"

run_one() {
  local t=$1
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  local corpora=("$build/corpus/$t" "$build/seeds/$t")
  [ -d "fuzz/regressions/$t" ] && corpora+=("fuzz/regressions/$t")
  "$build/fuzz/$t" "${options[@]}" -max_total_time="$seconds" \
    -artifact_prefix="$build/findings/$t/" "${corpora[@]}" >"$build/logs/$t.log" 2>&1
}

status=0
running=0
for t in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/$t" ]; then
    echo "fuzz: no target '$t' (the targets are the files of fuzz/*.cpp)" >&2
    exit 2
  fi
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done

printf '%-16s %14s %10s %8s  %s\n' target executions exec/s corpus "new findings"
for t in "${targets[@]}"; do
  log="$build/logs/$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$build/corpus/$t" -type f | wc -l)
  found=$(find "$build/findings/$t" -type f -newer "$build/logs/.start" | wc -l)
  printf '%-16s %14s %10s %8s  %s\n' "$t" "${runs:-?}" "${rate:-?}" "$corpus" "$found"
  if [ "$found" -gt 0 ]; then
    status=1
  fi
done
exit $status
