#!/usr/bin/env bash
# Builds the Windows programs on Debian 12 with MinGW-w64, and the release zip.
#
#   bash scripts/build-windows.sh
#
# 1. Installs the cross compiler and Wine (scripts/install-deps.sh windows).
# 2. Fetches Debian's sources of SDL 1.2, GLEW, TinyXML, libmodplug, stb and zlib at the versions
#    the Linux build uses (apt-get source; a deb-src entry for the same archive and suite is added
#    when there is none), and cross-builds them as static libraries with pkg-config files into a
#    cache outside the build tree, one directory per source package and version:
#    $QX_WINDOWS_CACHE (default ~/.cache/qxplayer-windows). A second run reuses them and only
#    rebuilds our own code.
# 3. Builds build-windows/qxplayer.exe, qxpack.exe and qxrender.exe.
# 4. Takes the sample demo and qxpack from the Linux build (brought up to date here) and writes
#    build-windows/qxplayer-windows-x64.zip with `qxpack entry --tools`: one folder
#    qxplayer-windows-x64/ holding the programs, the sample and its music, README.txt.
#
# Environment: QX_WINDOWS_CACHE (dependency cache), QX_WINDOWS_BUILD_DIR (default build-windows),
# QX_LINUX_BUILD_DIR (default build). Timings of each step go to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
HOST=x86_64-w64-mingw32
CACHE=${QX_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qxplayer-windows}
OUT=${QX_WINDOWS_BUILD_DIR:-build-windows}
LINUX_BUILD=${QX_LINUX_BUILD_DIR:-build}
JOBS=$(nproc)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

say() { echo "build-windows: $*"; }
die() { echo "build-windows: $*" >&2; exit 1; }
step_start() { STEP_T0=$(date +%s); }
step_end() { say "$1 ($(( $(date +%s) - STEP_T0 )) s)"; }

step_start
bash scripts/install-deps.sh windows
step_end "tools installed"

# Debian's source packages of the dependencies (shared with scripts/build-web.sh).
# shellcheck source=lib/debian_sources.sh
. scripts/lib/debian_sources.sh

# ---------------------------------------------------------------------------------------------
# Static Windows builds, one per source package, each into its own prefix with lib/pkgconfig
# ---------------------------------------------------------------------------------------------
CROSS_CFLAGS="-O2 -Wa,-muse-unaligned-vector-move"
# C++ is compiled by the POSIX thread model compiler, as our programs are (cmake/mingw-w64.cmake):
# one C++ runtime for everything linked together. The C libraries do not depend on the model.
CROSS_CXX=$HOST-g++-posix
CROSS_CC_FOR_CXX=$HOST-gcc-posix
CXX_PACKAGES=" tinyxml libmodplug "
PC_FOR="Windows"
DEP_CC=$HOST-gcc DEP_CXX=$CROSS_CXX DEP_AR=$HOST-ar DEP_CFLAGS=$CROSS_CFLAGS DEP_OBJ=win

build_zlib() {   # src prefix version
  (cd "$1" && CHOST=$HOST CFLAGS="$CROSS_CFLAGS" ./configure --static --prefix="$2" >/dev/null &&
   make -s -j"$JOBS" libz.a >/dev/null &&
   install -d "$2/lib/pkgconfig" "$2/include" && install -m 644 libz.a "$2/lib/" &&
   install -m 644 zlib.h zconf.h "$2/include/")
  write_pc "$2" zlib "$3" "-lz" ""
}

build_libmodplug() {   # src prefix version
  (cd "$1" && CC=$CROSS_CC_FOR_CXX CXX=$CROSS_CXX CFLAGS="$CROSS_CFLAGS" CXXFLAGS="$CROSS_CFLAGS" \
     ./configure -q --host=$HOST --prefix="$2" --enable-static --disable-shared \
       --disable-dependency-tracking >/dev/null &&
   make -s -j"$JOBS" >/dev/null 2>&1 && make -s install >/dev/null)
  # Users of the static library must not ask for it through dllimport.
  write_pc "$2" libmodplug "$3" "-lmodplug" "-DMODPLUG_STATIC"
}

build_glew() {   # src prefix version
  mkdir -p "$2/include/GL" "$2/lib/pkgconfig"
  $HOST-gcc $CROSS_CFLAGS -DGLEW_STATIC -DGLEW_NO_GLU -I"$1/include" -c "$1/src/glew.c" -o "$1/glew.win.o"
  rm -f "$2/lib/libglew32.a"
  $HOST-ar rcs "$2/lib/libglew32.a" "$1/glew.win.o"
  install -m 644 "$1"/include/GL/glew.h "$1"/include/GL/wglew.h "$2/include/GL/"
  write_pc "$2" glew "$3" "-lglew32 -lopengl32" "-DGLEW_STATIC -DGLEW_NO_GLU"
  # OpenGL itself is the system's opengl32.dll; MinGW-w64 carries its headers.
  write_pc "$2" gl "1.1" "-lopengl32" ""
}

build_libsdl1_2() {   # src prefix version
  # Static SDL with its SDLmain (the program's WinMain). Standard output and standard error stay
  # the process's own: no stdout.txt / stderr.txt beside the program.
  (cd "$1" && CFLAGS="$CROSS_CFLAGS" ./configure -q --host=$HOST --prefix="$2" \
     --enable-static --disable-shared --disable-stdio-redirect >/dev/null &&
   make -s -j"$JOBS" >/dev/null 2>&1 && make -s install >/dev/null)
  [ -f "$2/lib/pkgconfig/sdl.pc" ] || die "SDL installed no sdl.pc"
}

# The cache directory of a dependency: "PACKAGE VERSION KEY" for its Linux development package.
dependency_key() {   # linux-dev-package
  local package version key
  read -r package version <<<"$(source_of "$1")"
  key="$package-${version//:/_}"
  # Built with the POSIX thread model compiler: not the same as an older cache's Win32 build.
  if [[ $CXX_PACKAGES == *" $package "* ]]; then key="$key-posix"; fi
  echo "$package $version $key"
}

step_start
mkdir -p "$CACHE"
# The missing builds run side by side: each spends much of its time in a configure script or
# a download, one process at a time, so together they keep every core busy.
PKG_DIRS=()
pids=()
for dev in zlib1g-dev libstb-dev libtinyxml-dev libmodplug-dev libglew-dev libsdl1.2-dev; do
  read -r package version key <<<"$(dependency_key "$dev")"
  PKG_DIRS+=("$CACHE/$key/lib/pkgconfig")
  if [ -f "$CACHE/$key/.complete" ]; then
    say "$key: cached"
    continue
  fi
  ensure_deb_src   # once, before the builds fetch their sources at the same time
  build_dependency "$package" "$version" "$key" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ $failed = 0 ] || die "a dependency could not be built (see above)"
step_end "dependencies ready in $CACHE"

# ---------------------------------------------------------------------------------------------
# Our programs
# ---------------------------------------------------------------------------------------------
step_start
pc_dirs=$(IFS=:; echo "${PKG_DIRS[*]}")
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# A build directory configured with other compilers (the Win32 thread model of earlier
# versions of this script) is configured afresh: CMake keeps the compilers it found first.
if [ -f "$OUT/CMakeCache.txt" ] &&
   ! grep -qs -- "-g++-posix\"" "$OUT"/CMakeFiles/*/CMakeCXXCompiler.cmake; then
  rm -rf "$OUT/CMakeCache.txt" "$OUT/CMakeFiles"
fi
cmake -S . -B "$OUT" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DQX_WINDOWS_BUILD=ON \
  -DQX_WINDOWS_PKG_CONFIG_LIBDIR="$pc_dirs" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$OUT" -j"$JOBS" --target qxplayer qxpack qxrender
step_end "programs built"

# ---------------------------------------------------------------------------------------------
# The release zip
# ---------------------------------------------------------------------------------------------
step_start
# The sample and qxpack as the sources make them now: brought up to date in the Linux build
# (quick when they are), configured first on a fresh machine.
say "bringing the sample demo and qxpack up to date in $LINUX_BUILD"
[ -f "$LINUX_BUILD/CMakeCache.txt" ] || cmake -S . -B "$LINUX_BUILD" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$LINUX_BUILD" -j"$JOBS" --target sample_demo qxpack >/dev/null
rm -rf "$OUT/zip"   # the staging folder of earlier versions of this script
"$LINUX_BUILD/qxpack" entry "$LINUX_BUILD/demo/sample.dpk" --players "$OUT" --tools \
  --windows "$OUT/qxplayer-windows-x64.zip"
step_end "$OUT/qxplayer-windows-x64.zip written"
