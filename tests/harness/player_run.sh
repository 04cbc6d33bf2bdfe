#!/bin/bash
# Runs this build's qxplayer in a directory on an X server of its own and drives it like a user
# (tests/support/player_harness.h):
#
#   player_run.sh BUILD CONTROL DIR SCREEN XVFB_ENV PLAYER_ENV PLAYER_ARGS SECONDS
#
# XVFB_ENV and PLAYER_ENV are "NAME=value ..." words, PLAYER_ARGS the player's arguments as shell
# words; CONTROL/driver holds the bash lines run once the first window is up ($W is its id).
# The player is killed after SECONDS, and waited for at most SECONDS / 2 after the driver.
# Leaves in CONTROL: out and err (the player's standard output and error), status (its exit
# status), seen (what the driver noted); what the driver reports goes to standard error.
set -u
B=$1 C=$2 DIR=$3 SCREEN=$4 XVFB_ENV=$5 PLAYER_ENV=$6 PLAYER_ARGS=$7 LIMIT=$8
. "$(dirname "$0")/xvfb.sh"
. "$(dirname "$0")/driver.sh"
eval "xvfb_start \"\$SCREEN\" $XVFB_ENV"
cd "$DIR" || exit 1
eval "env $PLAYER_ENV timeout -s KILL \"\$LIMIT\" \"\$B/qxplayer\" $PLAYER_ARGS" >"$C/out" 2>"$C/err" &
P=$!
# The launcher, or the OpenGL window when no launcher is shown (the preview's caption goes on
# past the program's name).
W=$("$B/qxwindow" find-prefix "Quendrix Engine v0.256" 30000) || fail 'no window'
. "$C/driver"
# A driver that could not finish leaves the player waiting: end it.
wait_exit "$P" $((LIMIT / 2)) player
xvfb_stop
exit 0
