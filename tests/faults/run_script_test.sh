#!/usr/bin/env bash
# ./run from another folder: a relative VISTEL_SOURCE names a file of the caller's folder,
# although the script changes to the project's folder before it starts a program. Runs a
# copy of the script in a folder of its own, with a stand-in for the viewer that prints the
# VISTEL_SOURCE it was given, and stand-ins for the package check and the build.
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

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  false
else
  echo "ok"
fi
