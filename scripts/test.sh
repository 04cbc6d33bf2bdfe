#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=ON -DQX_BUILD_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)"
# Tests that need a window get a private X server; the rest draw offscreen through EGL.
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir build --output-on-failure -j"$(nproc)"
