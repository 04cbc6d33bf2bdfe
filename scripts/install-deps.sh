#!/usr/bin/env bash
# Installs every build, test and run dependency of qxplayer from Debian's packages.
# Run as root on Debian 12. A second run is a quick no-op.
#
#   bash scripts/install-deps.sh            # the Linux build, its tests and packages
#   bash scripts/install-deps.sh windows    # and the Windows cross build with its tests (Wine)
#   bash scripts/install-deps.sh portable   # and the portable Linux build (a Debian 11 build root)
#   bash scripts/install-deps.sh web        # and the WebAssembly build with its browser tests
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libsdl1.2-dev libglew-dev libglu1-mesa-dev libegl-dev libgl-dev libx11-dev libxfixes-dev
  libtinyxml-dev libmodplug-dev libstb-dev zlib1g-dev libassimp-dev
  libgtest-dev libbenchmark-dev
  xvfb xauth mesa-utils xdotool libegl-mesa0 libgl1-mesa-dri
  vorbis-tools libaubio-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg parallel
  python3
  man-db dpkg-dev file
  # Release archives and the .deb are checked with Debian's own readers (unzip, tar) and lintian.
  unzip lintian
  # The fuzz targets (scripts/fuzz.sh): clang, libFuzzer and clang's sanitizer runtimes.
  clang libclang-rt-14-dev
)

# The Windows build: the cross compiler, the tools that fetch, unpack and build Debian's source
# packages of the dependencies, and Wine to run the programs.
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64 make xz-utils bzip2
  wine64
)
# The portable Linux player: debootstrap makes the older Debian roots it is built and tested in
# (everything else is installed inside them).
PORTABLE_PACKAGES=(
  debootstrap debian-archive-keyring curl
)
case "${1:-}" in
  windows) PACKAGES+=("${WINDOWS_PACKAGES[@]}") ;;
  portable) PACKAGES+=("${PORTABLE_PACKAGES[@]}") ;;
esac

# The web build: emscripten (with Node.js, which runs its linker scripts and the page tests'
# puppeteer-core from npm), the tools that fetch and build Debian's sources of the dependencies,
# and Chromium to run the pages headless.
WEB_PACKAGES=(
  emscripten nodejs make xz-utils
  chromium
)
if [ "${1:-}" = web ]; then PACKAGES+=("${WEB_PACKAGES[@]}"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Another install running at the same time (a second build script) is waited for, not failed on.
APT=(apt-get -o DPkg::Lock::Timeout=900)
# apt-get update takes the lists lock, which the lock timeout does not cover: tried again.
for attempt in 1 2 3 4 5 6 7 8 9 10 11 12; do
  if $SUDO "${APT[@]}" update -qq; then break; fi
  [ $attempt = 12 ] && exit 1
  sleep 10
done
$SUDO "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
