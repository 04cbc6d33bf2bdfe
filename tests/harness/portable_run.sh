#!/bin/bash
# Plays the portable player's archive in a clean Debian 11 root, the way a user of an older
# system would: unpacked by an unprivileged user, started in its folder, shown on an X server of
# its own (the root reaches it through its abstract socket), the music written to a file.
#
#   portable_run.sh ARCHIVE CONTROL SCREEN SECONDS PLAYER_ARGS
#
# The root (scripts/portable-root.sh) has only the C library, OpenGL with Mesa's software
# renderer, X11 and ALSA; it is made on first use and kept in the cache. PLAYER_ARGS are the
# player's arguments as shell words; the player is killed after SECONDS.
# Leaves in CONTROL: out and err (the player's standard output and error), status (its exit
# status), device.raw (what reached the audio device) and files (the folder's files after the
# run, "OWNER PATH" a line). Exits 77 when not run as root (chroot needs it).
set -u
ARCHIVE=$1 C=$2 SCREEN=$3 LIMIT=$4 PLAYER_ARGS=$5
fail() { echo "portable_run: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "portable_run: chroot needs root" >&2; exit 77; }
. "$(dirname "$0")/xvfb.sh"
. "$(dirname "$0")/../../scripts/portable-root.sh"
ROOT=$(portable_root test-root "${PORTABLE_TEST_PACKAGES[@]}") || fail 'no Debian 11 root'

# The run's directory in the root's /tmp, the unprivileged user's (nobody, nogroup).
RUN=$(mktemp -d "$ROOT/tmp/qx-run.XXXXXX") || fail 'no run directory'
trap 'rm -rf "$RUN"' EXIT
IN=/tmp/${RUN##*/}
cp "$ARCHIVE" "$RUN/archive.tar.gz"
chmod 644 "$RUN/archive.tar.gz"
chown 65534:65534 "$RUN"

xvfb_start "$SCREEN"
portable_chroot --userspec=65534:65534 "$ROOT" /usr/bin/env -i PATH=/usr/bin:/bin \
  HOME="$IN" DISPLAY="$DISPLAY" /bin/sh -c "
  cd $IN && tar -xzf archive.tar.gz && cd qxplayer-linux-x64 || exit 1
  SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=0 SDL_DISKAUDIOFILE=$IN/device.raw \
    timeout -s KILL $LIMIT ./qxplayer $PLAYER_ARGS >$IN/out 2>$IN/err
  echo \$? >$IN/status
  find . -printf '%u %p\n' | sort >$IN/files"
xvfb_stop
for f in out err status device.raw files; do
  if [ -f "$RUN/$f" ]; then cp "$RUN/$f" "$C/$f"; fi
done
exit 0
