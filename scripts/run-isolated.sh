#!/usr/bin/env bash
# Runs one test process with fresh, empty XDG_CONFIG_HOME and TMPDIR directories, removed
# afterwards, so that no test reads or writes a user's settings or another test's files.
#
#   run-isolated.sh [--build DIR] COMMAND...            no X server: DISPLAY is unset
#   run-isolated.sh [--build DIR] --display COMMAND...  a private Xvfb for this process alone,
#                                         of the size VISTEL_TEST_SCREEN (WxH, default
#                                         1280x720), stopped afterwards. With
#                                         VISTEL_TEST_DISPLAY set, that server instead, taken
#                                         in turns with the other tests.
# --build DIR: the build folder's GStreamer registry (DIR/gst-registry.bin) and plugin scanner
# (DIR/gst-plugin-scanner, which runs GStreamer's scanner without preloaded libraries).
# VISTEL_TEST_PRELOAD: libraries preloaded into COMMAND alone (LD_PRELOAD); this script, its
# helpers and Xvfb run without them.
# The caller's own display (DISPLAY, WAYLAND_DISPLAY) is never used.
set -u
here=$(cd "$(dirname "$0")" && pwd)
preload=${VISTEL_TEST_PRELOAD:-}
unset VISTEL_TEST_PRELOAD
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vistel-test.XXXXXX")
. "$here/xvfb.sh"
cleanup() {
  stop_private_xvfb
  rm -rf "$tmp"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$tmp/config"
export TMPDIR="$tmp/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$TMPDIR"

if [ "${1:-}" = --build ]; then
  # The _1_0 names win over the plain ones in GStreamer, whatever the caller has set.
  export GST_REGISTRY_1_0="$2/gst-registry.bin" GST_PLUGIN_SCANNER_1_0="$2/gst-plugin-scanner"
  shift 2
fi

# Neither the caller's X display nor a Wayland one (GTK would open its windows there).
unset DISPLAY WAYLAND_DISPLAY
export GDK_BACKEND=x11
if [ "${1:-}" = --display ]; then
  shift
  if [ -n "${VISTEL_TEST_DISPLAY:-}" ]; then
    export DISPLAY=$VISTEL_TEST_DISPLAY
    # One test at a time on a shared server: they look for their own windows on it.
    exec 9>"/tmp/vistel-test-display${DISPLAY//[^0-9A-Za-z.]/_}.lock"
    flock 9
  else
    start_private_xvfb "${VISTEL_TEST_SCREEN:-1280x720}" || exit 1
  fi
fi

# The test's status is the script's.
if [ -n "$preload" ]; then
  LD_PRELOAD=$preload${LD_PRELOAD:+:$LD_PRELOAD} "$@"
else
  "$@"
fi
