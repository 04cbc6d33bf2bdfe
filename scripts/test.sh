#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite headless: the
# Linux programs, the release packages, and the Windows programs (cross-built by
# scripts/build-windows.sh, run under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=ON -DQX_BUILD_BENCH=ON \
  -DQX_WINDOWS_BINARY_DIR="$PWD/build-windows" >/dev/null
cmake --build build -j"$(nproc)"
# The Windows programs and the release zip; the cross-built dependencies are cached outside the
# tree, so only the first run on a machine builds them.
bash scripts/build-windows.sh
# Tests that need a window get a private X server (the Windows tests start their own); the rest
# draw offscreen through EGL.
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir build --output-on-failure -j"$(nproc)"
