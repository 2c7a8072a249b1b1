#!/usr/bin/env bash
# Checks that the tracked C and C++ sources are formatted (clang-format 14, .clang-format),
# then builds and runs the whole test suite twice: a normal build, then an
# AddressSanitizer + UndefinedBehaviorSanitizer build; then runs each fuzz target for a few
# seconds (build-fuzz, clang).
#
#   scripts/test.sh [CTEST ARGS...]   the arguments go to both ctest runs: -R capture
#                                     runs the tests whose names hold "capture"
#
# Each test that needs an X server gets a private Xvfb of its own; the caller's DISPLAY is
# never used. VISTEL_TEST_SCREEN=WxH sets the size of those servers (default 1280x720).
# VISTEL_TEST_DISPLAY=:N runs those tests on that server instead, one at a time.
# VISTEL_TEST_JOBS sets how many tests run at once (default: the cores this process may
# use, so `taskset -c 0,1 ./run tests` runs two).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh

unset DISPLAY
screen=${VISTEL_TEST_SCREEN:-1280x720}
if ! [[ $screen =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]]; then
  echo "test: VISTEL_TEST_SCREEN is WIDTHxHEIGHT, such as 1280x720; got '$screen'" >&2
  exit 2
fi
export VISTEL_TEST_SCREEN=$screen
jobs=${VISTEL_TEST_JOBS:-$(nproc)}
export GST_DEBUG_NO_COLOR=1

ctest_args=(--output-on-failure -j "$jobs")
if [ -n "${VISTEL_TEST_DISPLAY:-}" ]; then
  # The display tests take the shared server in turns (a lock in run-isolated.sh).
  echo "== display tests on $VISTEL_TEST_DISPLAY, one at a time"
else
  echo "== display tests on private Xvfb servers of $screen"
fi

echo "== format (clang-format-14 --dry-run -Werror)"
if ! git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 -r clang-format-14 --dry-run -Werror; then
  echo "test: the files above are not formatted: clang-format-14 -i FILE formats one" >&2
  exit 1
fi

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build "${ctest_args[@]}" "$@"

echo "== sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVISTEL_SANITIZE=ON -DVISTEL_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_odr_violation=0
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan "${ctest_args[@]}" "$@"

# The fuzz targets, a few seconds each from their seeds and regression inputs: one clang
# build (libFuzzer with both sanitizers), for both builds above. ./run fuzz runs them long.
echo "== fuzz build"
cmake -S . -B build-fuzz -G Ninja -DVISTEL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$jobs"
ctest --test-dir build-fuzz "${ctest_args[@]}" "$@"
