#!/usr/bin/env bash
# Runs one test process with a fresh, empty XDG_CONFIG_HOME, removed afterwards,
# so that no test reads or writes a user's settings or another test's.
set -u
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vistel-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$XDG_CONFIG_HOME"
"$@"
