#!/usr/bin/env bash
# Installs the dependencies, builds everything (the Windows programs and the web build too) and
# runs the whole test suite headless.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Windows programs are built and tested unless QX_TEST_WINDOWS=0: the cross compiler and
# Wine come with the dependencies, the windows_* tests run them under Wine in the same ctest run.
if [ "${QX_TEST_WINDOWS:-1}" != 0 ]; then
  bash scripts/install-deps.sh windows
  windows_dir=$PWD/build-windows
else
  bash scripts/install-deps.sh
  windows_dir=
fi
# The portable Linux player is built in a Debian 11 root and tested in another unless
# QX_TEST_PORTABLE=0 (debootstrap comes with scripts/install-deps.sh portable).
if [ "${QX_TEST_PORTABLE:-1}" != 0 ]; then
  bash scripts/install-deps.sh portable
  portable_dir=$PWD/build-portable
else
  portable_dir=
fi
# The player built for the web is built and tested in headless Chromium unless QX_TEST_WEB=0:
# build-web.sh installs emscripten and Chromium and builds its dependencies into
# ~/.cache/qxplayer-web (reused by later runs); test_web runs the pages.
web_dir=
if [ "${QX_TEST_WEB:-1}" != 0 ]; then
  bash scripts/build-web.sh
  web_dir=$PWD/build-web
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=ON -DQX_BUILD_BENCH=ON \
  -DQX_WINDOWS_BINARY_DIR="$windows_dir" -DQX_PORTABLE_BINARY_DIR="$portable_dir" \
  -DQX_WEB_BINARY_DIR="$web_dir" >/dev/null
cmake --build build -j"$(nproc)"
# After the Linux build: the Windows zip takes the sample demo from build/demo. The first run
# builds the Windows dependencies into ~/.cache/qxplayer-windows; later runs reuse them.
if [ -n "$windows_dir" ]; then
  QX_WINDOWS_BUILD_DIR="$windows_dir" QX_LINUX_BUILD_DIR=build bash scripts/build-windows.sh
fi
# The portable player's archive takes the sample from build/demo too. The first run makes the
# Debian 11 roots in ~/.cache/qxplayer-portable and builds SDL and libmodplug there.
if [ -n "$portable_dir" ]; then
  QX_PORTABLE_BUILD_DIR="$portable_dir" QX_LINUX_BUILD_DIR=build bash scripts/build-portable.sh
fi
# Tests that need a window get a private X server; the rest draw offscreen through EGL.
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir build --output-on-failure -j"$(nproc)"

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer (every binary the
# tests start included), in a build of its own without the benchmarks and the Wine tests (the
# Windows programs are not ours to instrument). Leaks at exit inside the system's libraries are
# suppressed by tests/sanitize/lsan.supp; nothing of ours is. QX_TEST_SANITIZE=0 leaves it out.
if [ "${QX_TEST_SANITIZE:-1}" != 0 ]; then
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Release -DQX_SANITIZE=ON -DQX_BUILD_TESTS=ON \
    -DQX_BUILD_BENCH=OFF -DQX_WINDOWS_BINARY_DIR= -DQX_PORTABLE_BINARY_DIR= -DQX_WEB_BINARY_DIR= \
    >/dev/null
  cmake --build build-sanitize -j"$(nproc)"
  LD_PRELOAD="$PWD/build-sanitize/libqxkeeplibraries.so" \
    ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/sanitize/lsan.supp:print_suppressions=0:use_tls=0" \
    xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
fi

# Every fuzz target for 30 seconds on its seeds (needs clang; install-deps.sh installs it):
# about 5 minutes with the targets' build. QX_TEST_FUZZ=0 leaves it out.
if [ "${QX_TEST_FUZZ:-1}" != 0 ] && command -v clang++ >/dev/null; then
  bash scripts/fuzz.sh 30
fi
