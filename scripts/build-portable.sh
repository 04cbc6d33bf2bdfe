#!/usr/bin/env bash
# Builds the portable Linux player: one that runs on older distributions with nothing of the
# project installed (glibc 2.31 and later: Debian 11, Ubuntu 20.04 and newer), and its archive.
#
#   bash scripts/build-portable.sh
#
# 1. Installs debootstrap (scripts/install-deps.sh portable).
# 2. Makes a Debian 11 (bullseye) build root with debootstrap, holding the compiler and the
#    development packages of the libraries linked in, into a cache outside the build tree:
#    $QX_PORTABLE_CACHE (default ~/.cache/qxplayer-portable)/build-root. The downloaded packages
#    stay in the cache too (the test root of tests/portable_player_test.cpp is made from them).
# 3. Inside it, builds SDL 1.2 from Debian's source package (shared, linked to the system's X11
#    and ALSA; no text-mode, framebuffer or sound-server back ends) and libmodplug (static),
#    then the player alone (-DQX_PORTABLE_BUILD=ON): the C++ runtime, TinyXML, libmodplug, stb
#    and zlib linked in, SDL and GLEW found in lib/ beside the program ($ORIGIN/lib).
#    A second run reuses the root and the libraries and only rebuilds our own code.
# 4. Writes build-portable/qxplayer-linux-x64/ (qxplayer, lib/libSDL-1.2.so.0 and
#    lib/libGLEW.so.2.1: the player as releases take it) and
#    build-portable/qxplayer-linux-x64.tar.gz: that folder with the sample demo from the Linux
#    build (build/demo, brought up to date here) and README.txt.
# 5. Makes the clean Debian 11 root tests/portable_player_test.cpp plays the archive in
#    ($QX_PORTABLE_CACHE/test-root: the C library, Mesa, X11 and ALSA only), alongside 3 and 4.
#
# The program needs of the system only the C library (libc, libm, libdl, libpthread), OpenGL
# (libGL), X11 (libX11, libXext) and ALSA (libasound).
#
# Environment: QX_DEBIAN_MIRROR (Debian's archive; default http://deb.debian.org/debian, and
# http://archive.debian.org/debian when that no longer serves bullseye), QX_PORTABLE_CACHE,
# QX_PORTABLE_BUILD_DIR (default build-portable), QX_LINUX_BUILD_DIR (default build).
# Runs as root (debootstrap and chroot). Timings of each step go to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/portable-root.sh
OUT=${QX_PORTABLE_BUILD_DIR:-build-portable}
LINUX_BUILD=${QX_LINUX_BUILD_DIR:-build}
JOBS=$(nproc)
NAME=qxplayer-linux-x64

[ "$(id -u)" = 0 ] || die "debootstrap and chroot need root: run it as root (or with sudo)"

step_start
bash scripts/install-deps.sh portable
step_end "tools installed"

# ---------------------------------------------------------------------------------------------
# The build root
# ---------------------------------------------------------------------------------------------
BUILD_PACKAGES=(
  g++ make dpkg-dev cmake pkg-config xz-utils patch
  libx11-dev libxext-dev libgl-dev libasound2-dev
  libglew-dev libtinyxml-dev libstb-dev zlib1g-dev
)
step_start
ROOT=$(portable_root build-root "${BUILD_PACKAGES[@]}")
step_end "build root ready in $ROOT"
# The clean root the test plays the archive in, made meanwhile from the packages just fetched.
portable_root test-root "${PORTABLE_TEST_PACKAGES[@]}" >/dev/null &
TEST_ROOT_PID=$!

# ---------------------------------------------------------------------------------------------
# SDL 1.2 and libmodplug from Debian's source packages, into /opt/qx in the root
# ---------------------------------------------------------------------------------------------
# The source packages come from the root's own archive: a deb-src line beside its deb line.
ensure_deb_src() {
  grep -qs '^deb-src ' "$ROOT/etc/apt/sources.list" && return 0
  sed -n 's/^deb /deb-src /p' "$ROOT/etc/apt/sources.list" >>"$ROOT/etc/apt/sources.list"
  portable_chroot "$ROOT" apt-get update -qq
}

# Builds source package $1 in the root with the shell commands $2 (run in its unpacked source,
# installing into /opt/qx/$1), once: /opt/qx/$1/.complete marks a finished build.
build_in_root() {
  local package=$1 commands=$2 t0
  [ -f "$ROOT/opt/qx/$package/.complete" ] && { say "$package: cached"; return 0; }
  t0=$(date +%s)
  portable_chroot "$ROOT" /bin/sh -ec "
    rm -rf /opt/qx/$package /var/tmp/qx-$package
    mkdir -p /var/tmp/qx-$package && cd /var/tmp/qx-$package
    apt-get source -qq $package >/dev/null 2>fetch.log || { cat fetch.log >&2; exit 1; }
    cd \$(find . -mindepth 1 -maxdepth 1 -type d | head -n 1)
    $commands
    cd / && rm -rf /var/tmp/qx-$package
    touch /opt/qx/$package/.complete" >"$ROOT/var/tmp/qx-$package.log" 2>&1 || {
    tail -n 40 "$ROOT/var/tmp/qx-$package.log" >&2
    die "$package: the build failed (log: $ROOT/var/tmp/qx-$package.log)"
  }
  say "$package: built in $(( $(date +%s) - t0 )) s"
}

# SDL: shared (the library a user may replace), X11, XVidMode, OpenGL and ALSA, linked to X11 and
# ALSA as Debian builds it; the disk audio driver stays (tests write the music to a file).
SDL_CONFIGURE="./configure -q --prefix=/opt/qx/libsdl1.2 --disable-static --enable-shared \
  --disable-rpath --disable-video-aalib --disable-video-caca --disable-video-fbcon \
  --disable-video-directfb --disable-video-ps3 --disable-video-svga --disable-video-ggi \
  --disable-video-vgl --disable-video-wscons --disable-input-tslib --disable-pulseaudio \
  --disable-esd --disable-arts --disable-nas --disable-alsatest --disable-video-x11-xrandr \
  --enable-video-x11 --enable-video-opengl --enable-alsa --disable-alsa-shared \
  --disable-x11-shared"
MODPLUG_CONFIGURE="./configure -q --prefix=/opt/qx/libmodplug --enable-static --disable-shared \
  --disable-dependency-tracking"

step_start
ensure_deb_src
pids=()
build_in_root libsdl1.2 "CFLAGS='-O2 -g0' $SDL_CONFIGURE >/dev/null; make -j$JOBS >/dev/null; make install >/dev/null" &
pids+=($!)
build_in_root libmodplug "CXXFLAGS='-O2 -g0' $MODPLUG_CONFIGURE >/dev/null; make -j$JOBS >/dev/null; make install >/dev/null" &
pids+=($!)
# Debian 11's libstb has stb_vorbis compiled in but installs no header for it: stb_vorbis.c of
# its source package is that header (the player includes it without the implementation). It is
# taken from the upstream tarball alone, checked against the archive's signed checksum (the
# archive may no longer serve the package's .dsc).
install_stb_vorbis_header() {
  local header=$ROOT/usr/include/stb/stb_vorbis.h uri name sum tarball=$ROOT/var/tmp/libstb.orig
  [ -f "$header" ] && { say "stb_vorbis.h: cached"; return 0; }
  read -r uri name _ sum <<<"$(portable_chroot "$ROOT" apt-get source -qq --print-uris libstb |
                               grep "\.orig\.tar\." | tr -d "'")"
  [ -n "${uri:-}" ] || die "libstb: the archive has no source for it"
  curl -fsSL -o "$tarball" "$uri" || die "libstb: $uri could not be fetched"
  echo "${sum#SHA256:}  $tarball" | sha256sum -c --quiet - || die "libstb: $name does not match the archive"
  tar -xf "$tarball" --wildcards --no-anchored -O '*/stb_vorbis.c' >"$header.new"
  rm -f "$tarball"
  [ -s "$header.new" ] || die "libstb: $name has no stb_vorbis.c"
  mv "$header.new" "$header"
  say "stb_vorbis.h: installed from $name"
}
install_stb_vorbis_header
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ $failed = 0 ] || die "a library could not be built (see above)"
step_end "libraries ready"

# ---------------------------------------------------------------------------------------------
# The player
# ---------------------------------------------------------------------------------------------
step_start
# The sources go into the root with their times kept, so the build there stays incremental.
rm -rf "$ROOT/qx/src"
mkdir -p "$ROOT/qx/src"
if git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files -z -co --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$ROOT/qx/src"
else
  tar --exclude='./build*' -cf - . | tar -xf - -C "$ROOT/qx/src"
fi
portable_chroot "$ROOT" /bin/sh -ec "
  export PKG_CONFIG_PATH=/opt/qx/libsdl1.2/lib/pkgconfig:/opt/qx/libmodplug/lib/pkgconfig
  cmake -S /qx/src -B /qx/build -DCMAKE_BUILD_TYPE=Release -DQX_PORTABLE_BUILD=ON >/dev/null
  cmake --build /qx/build -j$JOBS --target qxplayer"
step_end "player built"

# ---------------------------------------------------------------------------------------------
# The player's folder and the archive
# ---------------------------------------------------------------------------------------------
step_start
folder="$OUT/$NAME"
rm -rf "$folder" "$OUT/stage" "$OUT/$NAME.tar.gz"
mkdir -p "$folder/lib"
strip -o "$folder/qxplayer" "$ROOT/qx/build/qxplayer"
# The shared libraries that come with it: SDL, and GLEW (Debian 11 has no static GLEW).
for lib in opt/qx/libsdl1.2/lib/libSDL-1.2.so.0 usr/lib/x86_64-linux-gnu/libGLEW.so.2.1; do
  strip -o "$folder/lib/${lib##*/}" "$(readlink -f "$ROOT/$lib")"
done

say "bringing the sample demo up to date in $LINUX_BUILD"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
[ -f "$LINUX_BUILD/CMakeCache.txt" ] || cmake -S . -B "$LINUX_BUILD" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$LINUX_BUILD" -j"$JOBS" --target sample_demo >/dev/null

stage="$OUT/stage/$NAME"
mkdir -p "$stage"
cp -a "$folder/." "$stage/"
cp "$LINUX_BUILD/demo/sample.dpk" "$LINUX_BUILD/demo/sample.xm" "$stage/"
cat >"$stage/README.txt" <<'TXT'
qxplayer for Linux (64-bit PC)
==============================

qxplayer plays real-time demos: pictures computed live with OpenGL, timed by their music.
This build runs on Linux distributions with glibc 2.31 or later (Debian 11, Ubuntu 20.04 and
newer) with nothing installed but OpenGL, X11 and ALSA, which every desktop has.

Files
  qxplayer       the player
  lib/           the SDL and GLEW libraries it uses (found there by the player itself)
  sample.dpk     the sample demo
  sample.xm      its music

Playing the sample demo
  ./qxplayer
  It plays the first file whose name ends in "dpk" in the current directory (here sample.dpk)
  with its music (sample.xm, next to the package or in a "music" folder).
  In the launcher window pick a resolution, an aspect ratio and the switches (fullscreen,
  antialiasing, music, VBO support), then press "Start demo".
  Escape ends the demo. A demo that runs to its end writes its average frame rate.
  ./qxplayer --help lists the options, for instance
  ./qxplayer --no-launcher --fullscreen --size 1920x1080 --aspect 16:9
  Without a sound device: ./qxplayer --no-music
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=music.raw ./qxplayer writes the sound to a file.
TXT
tar -C "$OUT/stage" --owner=0 --group=0 --numeric-owner -czf "$OUT/$NAME.tar.gz" "$NAME"
rm -rf "$OUT/stage"
step_end "$OUT/$NAME.tar.gz written"

step_start
wait "$TEST_ROOT_PID" || die "the test root could not be made"
step_end "test root ready in $PORTABLE_CACHE/test-root"
