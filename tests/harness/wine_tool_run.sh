#!/bin/bash
# Runs a console program of the Windows build (qxpack.exe, qxrender.exe) under Wine in a
# directory, with an X server of its own for the hidden window of qxrender's context
# (tests/support/windows_harness.h):
#
#   wine_tool_run.sh CONTROL DIR PREFIX WINE_ENV LOADER SERVER PROGRAM ARGS
#
# Arguments as for wine_run.sh; CONTROL keeps the X server's display number. The program's
# standard output and error go to standard output, and its exit status is the script's. Wine's
# server is ended while the X server still runs, so that its helper processes (which share the
# program's output) leave without a word.
set -u
C=$1 DIR=$2 PREFIX=$3 WINE_ENV=$4 LOADER=$5 SERVER=$6 PROGRAM=$7 ARGS=$8
fail() { echo "wine_tool_run: $*" >&2; }
. "$(dirname "$0")/xvfb.sh"
export WINEPREFIX=$PREFIX
xvfb_start 1024x768x24
cd "$DIR" || exit 1
eval "env $WINE_ENV timeout -s KILL 240 \"\$LOADER\" \"\$PROGRAM\" $ARGS" 2>&1
status=$?
"$SERVER" -k 2>/dev/null; "$SERVER" -w 2>/dev/null
xvfb_stop
exit $status
