#!/usr/bin/env bash
# ./run from another folder: a relative VISTEL_SOURCE names a file of the caller's folder,
# although the script changes to the project's folder before it starts a program. And
# ./run NAME: only the folders of examples/ that are sketches are offered and built; any
# other name gets the usage line, a folder that is no sketch a line saying so, and no build.
# Runs a copy of the script in a folder of its own, with a stand-in for the viewer that
# prints the VISTEL_SOURCE it was given, and stand-ins for the package check and the build.
set -u
run=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/run-script.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/project/scripts" "$tmp/project/build/viewer" "$tmp/bin" "$tmp/caller/sub"
cp "$run" "$tmp/project/run"
printf '#!/bin/sh\nexit 0\n' >"$tmp/project/scripts/install-deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/cmake"
printf '#!/bin/sh\nprintf "%%s\\n" "${VISTEL_SOURCE-(unset)}"\n' >"$tmp/project/build/viewer/relief"
chmod +x "$tmp/project/run" "$tmp/project/scripts/install-deps.sh" "$tmp/bin/cmake" \
  "$tmp/project/build/viewer/relief"
touch "$tmp/project/build/build.ninja"

caller=$tmp/caller
failures=0
check() { # given VISTEL_SOURCE, wanted VISTEL_SOURCE
  local got
  got=$(cd "$caller" && PATH="$tmp/bin:$PATH" VISTEL_SOURCE=$1 "$tmp/project/run" relief 2>&1)
  if [ "$got" != "$2" ]; then
    echo "FAIL: VISTEL_SOURCE='$1': the viewer got '$got', want '$2'"
    failures=$((failures + 1))
  fi
}
check clip.avi "$caller/clip.avi"
check sub/clip.avi "$caller/sub/clip.avi"
check ../clip.avi "$caller/../clip.avi"
check "my clip.avi" "$caller/my clip.avi"
check every-frame:clip.avi "every-frame:$caller/clip.avi"
check every-frame,loop:sub/clip.avi "every-frame,loop:$caller/sub/clip.avi"
check /videos/clip.avi /videos/clip.avi
check file:///videos/clip.avi file:///videos/clip.avi
check every-frame:/videos/clip.avi every-frame:/videos/clip.avi
check /dev/video2 /dev/video2
check pattern pattern
check pattern:still pattern:still
check "" ""
got=$(cd "$caller" && unset VISTEL_SOURCE && PATH="$tmp/bin:$PATH" "$tmp/project/run" relief 2>&1)
[ "$got" = "(unset)" ] || { echo "FAIL: unset VISTEL_SOURCE became '$got'"; failures=$((failures + 1)); }

# Sketches: a folder with .cpp files, one with its own CMakeLists.txt; not sketches: Python
# files alone, an empty folder. The stand-in build logs its arguments.
mkdir -p "$tmp/project/examples/discs" "$tmp/project/examples/own" "$tmp/project/examples/python" \
  "$tmp/project/examples/empty" "$tmp/project/build/examples"
touch "$tmp/project/examples/discs/discs.cpp" "$tmp/project/examples/own/CMakeLists.txt" \
  "$tmp/project/examples/python/print_globs.py"
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$tmp/cmake.log" >"$tmp/bin/cmake"
printf '#!/bin/sh\necho "discs $*"\n' >"$tmp/project/build/examples/discs"
chmod +x "$tmp/project/build/examples/discs"
usage="usage: ./run [relief|discs|own|tests [ctest args]|bench|fuzz [seconds]|screenshots] [options]"
sketch() { # name, wanted output, wanted status, wanted build arguments ("" for no build)
  local got status built
  rm -f "$tmp/cmake.log"
  got=$(cd "$caller" && PATH="$tmp/bin:$PATH" "$tmp/project/run" "$1" --fps 5 2>&1)
  status=$?
  built=$(grep -- '--build' "$tmp/cmake.log" 2>/dev/null)
  if [ "$got" != "$2" ] || [ "$status" != "$3" ] || [ "$built" != "$4" ]; then
    echo "FAIL: ./run $1: status $status, output '$got', build '$built'"
    echo "      want status $3, output '$2', build '$4'"
    failures=$((failures + 1))
  fi
}
sketch discs "discs --fps 5" 0 "--build build --target discs"
sketch python "run: examples/python is not a sketch: it has no CMakeLists.txt and no .cpp file
$usage" 2 ""
sketch empty "run: examples/empty is not a sketch: it has no CMakeLists.txt and no .cpp file
$usage" 2 ""
sketch nosuch "$usage" 2 ""
sketch ../examples "$usage" 2 ""

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  false
else
  echo "ok"
fi
