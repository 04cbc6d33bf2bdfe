# Driver functions for the preview (tests/window_preview_test.cpp), beside those of driver.sh:
# keys go to the window under the pointer.
key() { xdotool mousemove --window "$W" 20 20; xdotool key "$1"; }
title() { "$B/qxwindow" title "$W"; }
ctime() { title | sed -n 's/^[^|]*| \([0-9.]*\) s.*/\1/p'; }
centre() { "$B/qxwindow" pixel "$W" 320 180; }
# Waits until the log holds the text at least N times.
wait_count() { local i; for i in $(seq 1200); do [ "$(grep -cF -- "$1" "$C/out")" -ge "$2" ] && return 0; sleep 0.05; done; fail "fewer than $2 '$1' in the log"; }
