# The X server every run starts for itself. Sourced by the run scripts, which set C (the run's
# control directory) and define fail.

# xvfb_start SCREEN [NAME=value ...]: starts an X server of the run's own with the screen
# (1920x1080x24) and the environment, its display number chosen by Xvfb itself and written to
# $C/display, so that runs never race for a number; exports DISPLAY and sets XP to the server's
# process id.
xvfb_start() {
  local screen=$1 i; shift
  exec 3>"$C/display"
  env "$@" Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
  XP=$!
  exec 3>&-
  for i in $(seq 1200); do [ -s "$C/display" ] && break; sleep 0.05; done
  [ -s "$C/display" ] || fail 'the X server did not start'
  export DISPLAY=:$(cat "$C/display")
}
# Stops the X server xvfb_start started.
xvfb_stop() { kill "$XP"; wait "$XP" 2>/dev/null; }
