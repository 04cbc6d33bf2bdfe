# The functions a run's driver may call. Sourced by player_run.sh and wine_run.sh, which set B
# (this build's directory), C (the run's control directory: out, seen) and W (the window driven).
#
# Launcher coordinates: switches 0..3 are fullscreen, antialiasing, music and VBO; ticks are
# 11 x 12 at (157, 293 / 315 / 337 / 360).

fail() { echo "driver: $*" >&2; }
seen() { echo "$1 $2" >> "$C/seen"; }
press() { xdotool mousemove --window "$W" "$1" "$2" mousedown 1; }
move() { xdotool mousemove --window "$W" "$1" "$2"; }
# The launcher reads the button state, not its events, every 30 ms: a release shows nothing,
# so it is held for a while to let a poll see it before the next press.
release() { xdotool mouseup 1; sleep 0.3; }
pixel() { "$B/qxwindow" pixel "$W" "$1" "$2"; }
waitpx() { "$B/qxwindow" wait-pixel "$W" "$@" || fail "pixel $*"; }
tick_y() { case "$1" in 0) echo 298;; 1) echo 320;; 2) echo 342;; 3) echo 365;; esac; }
# Clicks a check box and waits until its tick is gone.
switch_off() { local y; y=$(tick_y "$1"); press 162 "$y"; waitpx 162 "$y" 00ff00 not; release; }
# Selects a resolution or aspect row by clicking it and waiting for its frame.
pick_resolution() { press 60 "$1"; waitpx 70 "$2" 00ff00; release; }
pick_aspect() { press 224 "$1"; waitpx 224 "$2" 00ff00; release; }
# Presses Start, waits for the pressed image, releases on the button.
start_demo() { press 230 185; waitpx 230 170 00fa00; release; }
# Waits until the log holds the text.
wait_out() { local i; for i in $(seq 1200); do grep -qF -- "$1" "$C/out" && return 0; sleep 0.05; done; fail "no '$1' in the log"; }
# Waits for the OpenGL window (a new window with the caption) and makes it $W.
gl_window() {
  local i w; for i in $(seq 400); do
    w=$("$B/qxwindow" find "Quendrix Engine v0.256" 100) && [ "$w" != "$W" ] && { W=$w; return 0; }
    sleep 0.05; done; fail "no OpenGL window"; }
close_window() { "$B/qxwindow" close "$W"; }

# wait_exit PID SECONDS WHAT: waits for the program to end, kills it when it runs on, and
# writes its exit status to $C/status.
wait_exit() {
  local i; for i in $(seq $(($2 * 20))); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$1" 2>/dev/null && fail "$3 still running $2 s after the driver"
  wait "$1"; echo $? >"$C/status"
}
