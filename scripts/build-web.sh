#!/usr/bin/env bash
# Builds the player as WebAssembly with Debian's emscripten.
#
#   bash scripts/build-web.sh
#
# 1. Installs emscripten, Node.js and Chromium (scripts/install-deps.sh web).
# 2. Fetches Debian's sources of zlib, stb, TinyXML and libmodplug at the versions the Linux
#    build uses (apt-get source) and builds them with emcc as static libraries with pkg-config
#    files into a cache outside the build tree, one directory per source package and version:
#    $QX_WEB_CACHE (default ~/.cache/qxplayer-web). A second run reuses them. SDL 1.2 and
#    OpenGL ES 2 / WebGL are emscripten's own.
# 3. Builds build-web/qxplayer.js and qxplayer.wasm (qxpack web puts them beside a page, a demo
#    and its music).
#
# Environment: QX_WEB_CACHE (dependency cache), QX_WEB_BUILD_DIR (default build-web). Timings of
# each step go to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
CACHE=${QX_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qxplayer-web}
OUT=${QX_WEB_BUILD_DIR:-build-web}
JOBS=$(nproc)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PC_FOR="the web"

say() { echo "build-web: $*"; }
die() { echo "build-web: $*" >&2; exit 1; }
step_start() { STEP_T0=$(date +%s); }
step_end() { say "$1 ($(( $(date +%s) - STEP_T0 )) s)"; }

step_start
bash scripts/install-deps.sh web
step_end "tools installed"

# Debian's emscripten runs its linker scripts with the system's Node.js: they need Debian's
# Node modules (acorn) on the path, and Node's own fetch (which breaks loading .wasm files in
# configure scripts) switched off.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
export NODE_OPTIONS="--no-experimental-fetch${NODE_OPTIONS:+ $NODE_OPTIONS}"
# emscripten's system libraries and its SDL 1.2 come prebuilt in Debian's (frozen) cache.

# shellcheck source=lib/debian_sources.sh
. scripts/lib/debian_sources.sh

# ---------------------------------------------------------------------------------------------
# Static WebAssembly builds, one per source package, each into its own prefix with lib/pkgconfig
# ---------------------------------------------------------------------------------------------
WEB_CFLAGS="-O2"
DEP_CC=emcc DEP_CXX=em++ DEP_AR=emar DEP_CFLAGS=$WEB_CFLAGS DEP_OBJ=web

build_zlib() {   # src prefix version
  (cd "$1" && CFLAGS="$WEB_CFLAGS" emconfigure ./configure --static --prefix="$2" >/dev/null &&
   emmake make -s -j"$JOBS" libz.a >/dev/null &&
   install -d "$2/lib/pkgconfig" "$2/include" && install -m 644 libz.a "$2/lib/" &&
   install -m 644 zlib.h zconf.h "$2/include/")
  write_pc "$2" zlib "$3" "-lz" ""
}

build_libmodplug() {   # src prefix version
  # Configured for the build machine (its config.sub knows no wasm32): emconfigure puts emcc
  # in, and the result is WebAssembly all the same.
  (cd "$1" && CFLAGS="$WEB_CFLAGS" CXXFLAGS="$WEB_CFLAGS" \
     emconfigure ./configure -q --prefix="$2" --enable-static --disable-shared \
       --disable-dependency-tracking >/dev/null &&
   emmake make -s -j"$JOBS" >/dev/null 2>&1 && make -s install >/dev/null)
  write_pc "$2" libmodplug "$3" "-lmodplug" ""
}

dependency_key() {   # linux-dev-package
  local package version
  read -r package version <<<"$(source_of "$1")"
  echo "$package $version $package-${version//:/_}"
}

step_start
mkdir -p "$CACHE"
PKG_DIRS=()
pids=()
for dev in zlib1g-dev libstb-dev libtinyxml-dev libmodplug-dev; do
  read -r package version key <<<"$(dependency_key "$dev")"
  PKG_DIRS+=("$CACHE/$key/lib/pkgconfig")
  if [ -f "$CACHE/$key/.complete" ]; then
    say "$key: cached"
    continue
  fi
  ensure_deb_src
  build_dependency "$package" "$version" "$key" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ $failed = 0 ] || die "a dependency could not be built (see above)"
step_end "dependencies ready in $CACHE"

# ---------------------------------------------------------------------------------------------
# The player
# ---------------------------------------------------------------------------------------------
step_start
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
export PKG_CONFIG_LIBDIR
PKG_CONFIG_LIBDIR=$(IFS=:; echo "${PKG_DIRS[*]}")
emcmake cmake -S . -B "$OUT" -DQX_WEB_BUILD=ON -DCMAKE_BUILD_TYPE=Release \
  -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$OUT" -j"$JOBS" --target qxplayer
step_end "player built"
say "$OUT/qxplayer.js $(stat -c %s "$OUT/qxplayer.js") bytes, $OUT/qxplayer.wasm $(stat -c %s "$OUT/qxplayer.wasm") bytes"


# ---------------------------------------------------------------------------------------------
# The browser tests' driver: puppeteer-core at the versions of tests/web/package-lock.json (it
# downloads no browser; the tests run Debian's Chromium)
# ---------------------------------------------------------------------------------------------
step_start
mkdir -p "$OUT/node"
if ! cmp -s tests/web/package-lock.json "$OUT/node/package-lock.json" || [ ! -d "$OUT/node/node_modules" ]; then
  cp tests/web/package.json tests/web/package-lock.json "$OUT/node/"
  (cd "$OUT/node" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
step_end "browser driver ready in $OUT/node"
