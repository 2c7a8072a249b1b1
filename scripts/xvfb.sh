# Sourced by the scripts that need an X server.
#
# start_private_xvfb [WxH]  starts Xvfb on a free display number with one screen of that
#                           size (default 1280x720), exports DISPLAY and sets VISTEL_XVFB_PID.
# stop_private_xvfb         stops it and waits for it.
# start_xvfb_if_needed      a private Xvfb when DISPLAY is unset, stopped when the calling
#                           script exits.
start_private_xvfb() {
  local size=${1:-1280x720} fifo num=""
  if ! [[ $size =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]]; then
    echo "xvfb: a screen size is WIDTHxHEIGHT, such as 1280x720; got '$size'" >&2
    return 2
  fi
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/vistel-xvfb.XXXXXX")
  mkfifo "$fifo"
  # -displayfd: Xvfb picks a display number nobody holds and writes it once it accepts clients.
  env -u LD_PRELOAD Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$fifo" \
    >/dev/null 2>&1 &
  VISTEL_XVFB_PID=$!
  read -r num <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$num" ]; then
    echo "xvfb: Xvfb did not start (screen $size)" >&2
    wait "$VISTEL_XVFB_PID" 2>/dev/null || true
    VISTEL_XVFB_PID=""
    return 1
  fi
  export DISPLAY=":$num"
}

stop_private_xvfb() {
  [ -n "${VISTEL_XVFB_PID:-}" ] || return 0
  kill "$VISTEL_XVFB_PID" 2>/dev/null || true
  wait "$VISTEL_XVFB_PID" 2>/dev/null || true
  VISTEL_XVFB_PID=""
}

start_xvfb_if_needed() {
  [ -n "${DISPLAY:-}" ] && return 0
  start_private_xvfb "${1:-1280x720}" || return 1
  trap stop_private_xvfb EXIT
}
