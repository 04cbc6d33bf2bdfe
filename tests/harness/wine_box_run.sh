#!/bin/bash
# Runs the Windows player under Wine the way Explorer starts it: through Wine's start command,
# so that it has no console and no standard handles (tests/windows_player_test.cpp):
#
#   wine_box_run.sh BUILD CONTROL DIR PREFIX WINE_ENV LOADER SERVER PROGRAM ARGS
#
# Arguments as for wine_run.sh. Waits for the message box titled "qxplayer", notes in
# CONTROL/seen whether the program was still waiting on it, closes it as a user would, and
# writes the exit status to CONTROL/status.
set -u
B=$1 C=$2 DIR=$3 PREFIX=$4 WINE_ENV=$5 LOADER=$6 SERVER=$7 PROGRAM=$8 ARGS=$9
. "$(dirname "$0")/xvfb.sh"
. "$(dirname "$0")/driver.sh"
export WINEPREFIX=$PREFIX HOME=$C
xvfb_start 1024x768x24
cd "$DIR" || exit 1
eval "env $WINE_ENV timeout -s KILL 240 \"\$LOADER\" start /wait /unix \"\$PROGRAM\" $ARGS" >"$C/stdout" 2>"$C/stderr" </dev/null &
P=$!
if W=$("$B/qxwindow" find qxplayer 120000); then
  sleep 1
  kill -0 "$P" 2>/dev/null && seen waiting yes
  close_window
else
  fail 'no message box'
fi
wait_exit "$P" 60 program
"$SERVER" -k 2>/dev/null; "$SERVER" -w 2>/dev/null
xvfb_stop
exit 0
