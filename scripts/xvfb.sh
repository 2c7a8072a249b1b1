# Sourced by the scripts that need an X server: when DISPLAY is unset, starts a private
# Xvfb on a free display number and stops it when the calling script exits.
start_xvfb_if_needed() {
  [ -n "${DISPLAY:-}" ] && return 0
  local fifo
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/vistel-xvfb.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  VISTEL_XVFB_PID=$!
  local num
  read -r num <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$num"
  trap 'kill "$VISTEL_XVFB_PID" 2>/dev/null || true' EXIT
}
