#!/usr/bin/env bash
# Takes screenshots of a sketch in a private Xvfb (1280x720), scaled to 640x360 PNGs in
# docs/screenshots/. The sketch runs on the built-in test pattern (VISTEL_SOURCE=pattern).
#
#   scripts/screenshots.sh                        the relief viewer: relief-mode1.png .. relief-mode7.png
#   scripts/screenshots.sh PROGRAM NAME           one shot: NAME.png
#   scripts/screenshots.sh PROGRAM NAME KEY...    per key, pressed in turn: NAME<KEY>.png
#
# PROGRAM is an executable path, or a target name built in $BUILD_DIR (default build/).
# SETTLE (seconds, default 1) is the wait before each shot; POINTER ("x y", default
# "24 18") is where the pointer rests, which tilts the relief viewer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-build}
settle=${SETTLE:-1}
pointer=${POINTER:-24 18}
out=docs/screenshots

if [ $# -eq 0 ]; then
  set -- relief relief-mode 1 2 3 4 5 6 7
fi
if [ $# -lt 2 ]; then
  sed -n '2,12p' "$0" >&2
  exit 2
fi
program=$1
name=$2
shift 2

if [ ! -x "$program" ]; then
  target=$program
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja >/dev/null
  fi
  cmake --build "$build" --target "$target" >/dev/null
  program=$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)
  if [ -z "$program" ]; then
    echo "screenshots: no program $target in $build" >&2
    exit 1
  fi
fi

# Always a private server: never photograph the user's own desktop.
unset DISPLAY
. scripts/xvfb.sh
start_xvfb_if_needed
mkdir -p "$out"

VISTEL_SOURCE=pattern "$program" >/dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; kill "$VISTEL_XVFB_PID" 2>/dev/null || true' EXIT

window=$(timeout 20 xdotool search --sync --onlyvisible --maxdepth 1 --name '.*' | head -n 1)
if [ -z "$window" ]; then
  echo "screenshots: $program opened no window" >&2
  exit 1
fi
sleep 1
# shellcheck disable=SC2086
xdotool mousemove $pointer

shoot() {
  sleep "$settle"
  xwd -root -silent | convert xwd:- -resize 640x360 -strip "png:$1"
  echo "$1"
}

if [ $# -eq 0 ]; then
  shoot "$out/$name.png"
else
  for key in "$@"; do
    xdotool windowfocus --sync "$window" key "$key"
    shoot "$out/$name$key.png"
  done
fi

xdotool windowfocus --sync "$window" key Escape || true
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
