#!/bin/bash
# Runs a Windows program of the Windows build under Wine in a directory, on an X server of its
# own, and drives it like a user (tests/support/windows_harness.h):
#
#   wine_run.sh BUILD CONTROL DIR SCREEN PREFIX WINE_ENV LOADER SERVER PROGRAM ARGS
#
# PREFIX is the Wine prefix, WINE_ENV "NAME=value ..." words, LOADER and SERVER Wine's wine64
# and wineserver, ARGS the program's arguments as shell words; CONTROL/driver holds the bash
# lines run once the launcher window is up ($W is its id). CONTROL is the programs' home
# directory (its .asoundrc gives them their sound device). The driver's wait_out reads
# DIR/demo.log. The program is killed after 240 s, and waited for at most 60 s after the driver.
# Leaves in CONTROL: stdout, stderr, status, seen; what the driver reports goes to standard error.
set -u
B=$1 C=$2 DIR=$3 SCREEN=$4 PREFIX=$5 WINE_ENV=$6 LOADER=$7 SERVER=$8 PROGRAM=$9 ARGS=${10}
. "$(dirname "$0")/xvfb.sh"
. "$(dirname "$0")/driver.sh"
ln -s "$DIR/demo.log" "$C/out"
export WINEPREFIX=$PREFIX HOME=$C
xvfb_start "$SCREEN"
cd "$DIR" || exit 1
eval "env $WINE_ENV timeout -s KILL 240 \"\$LOADER\" \"\$PROGRAM\" $ARGS" >"$C/stdout" 2>"$C/stderr" &
P=$!
W=$("$B/qxwindow" find "Quendrix Engine v0.256" 60000) || fail 'no launcher window'
. "$C/driver"
wait_exit "$P" 60 program
# Wine's server and its services outlive the program: end them with the X server.
"$SERVER" -k 2>/dev/null; "$SERVER" -w 2>/dev/null
xvfb_stop
exit 0
