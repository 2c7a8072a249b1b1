#!/usr/bin/env bash
# The engine's core and its tests build and pass on a machine with only a compiler, CMake and
# GoogleTest. Every other package is hidden from CMake (the system's prefixes are ignored and
# pkg-config is missing), so each folder that needs one is left out with a message, and what
# remains configures, builds and runs.
#
# usage: core_only_build_test.sh <source dir> <build dir> <GoogleTest's CMake package dir>
# Tools come from CMAKE, CTEST, CC, CXX and GENERATOR. The build folder is kept between runs.
set -euo pipefail
source=$1 tree=$2 gtest=$3
: "${CMAKE:=cmake}" "${CTEST:=ctest}" "${CC:=cc}" "${CXX:=c++}" "${GENERATOR:=Ninja}"
fail() { echo "FAILED: $*" >&2; exit 1; }

echo "== configure $tree with only a compiler, CMake and GoogleTest"
"$CMAKE" -S "$source" -B "$tree" -G "$GENERATOR" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
    -DCMAKE_SYSTEM_IGNORE_PREFIX_PATH="/usr;/usr/local;/" \
    -DPKG_CONFIG_EXECUTABLE=/nonexistent/pkg-config -DGTest_DIR="$gtest" >"$tree.log" 2>&1 \
    || { cat "$tree.log"; fail "configure"; }
# The folders that need a package say so; the core is configured.
for folder in vision/capture host support; do
    grep -q -- "-- $folder: left out, it needs" "$tree.log" \
        || { cat "$tree.log"; fail "no message that $folder is left out"; }
done
grep -q "vistel_core" "$tree/build.ninja" || fail "the core is not in the build"

echo "== build"
"$CMAKE" --build "$tree" >"$tree.build.log" 2>&1 || { cat "$tree.build.log"; fail "build"; }

echo "== the core's tests"
listed=$("$CTEST" --test-dir "$tree" -N | sed -n 's/^ *Test *#[0-9]*: //p' | sort | tr '\n' ' ')
echo "registered: $listed"
for name in vision_engine_test vision_pipeline_test vision_alloc_test globs_detection_test \
    globs_shapes_test globs_pipeline_test; do
    case " $listed" in *" $name "*) ;; *) fail "$name is not registered" ;; esac
done
# Everything but this test itself (its copy in the inner tree) runs.
"$CTEST" --test-dir "$tree" --output-on-failure -E '^vision_core_only_build$' \
    || fail "the core's tests"
echo "core-only build: all checks passed"
