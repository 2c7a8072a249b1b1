#!/bin/sh
# Brings a GStreamer registry file of the tests up to date, with no library preloaded, before
# the tests run: the first test of a fresh build folder then finds the registry as the last
# one does, and no test process makes GStreamer scan every plugin.
#
#   gst-registry.sh REGISTRY SCANNER [PLUGIN_DIR]
#
# SCANNER is the build folder's plugin scanner; PLUGIN_DIR a folder of our own plugins that
# the tests put before GST_PLUGIN_PATH (the camera emulator's device provider).
set -eu
[ $# -ge 2 ] || { echo "usage: gst-registry.sh REGISTRY SCANNER [PLUGIN_DIR]" >&2; exit 2; }
unset LD_PRELOAD
export GST_REGISTRY_1_0="$1" GST_PLUGIN_SCANNER_1_0="$2"
if [ $# -ge 3 ]; then export GST_PLUGIN_PATH="$3${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"; fi
# Any GStreamer start updates the registry; this one prints nothing.
gst-inspect-1.0 --exists fakesink
