#!/usr/bin/env bash
# Installs the dependencies, builds the player and the sample demo, and plays it (without a
# display: captures it into build/demo/sample.mp4).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
if [ ! -f build/demo/sample.dpk ]; then
  echo "The sample demo is not built yet (build/demo/sample.dpk). What the build made:"
  ls -l build/qxplayer build/qxpack build/qxrender
  exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "No display here: capturing the sample demo with its music into $PWD/build/demo/sample.mp4 instead (1280x720, 60 fps)."
  build/qxrender --size 1280x720 --aspect 16:9 --video build/demo/sample.mp4 build/demo/sample.dpk
  echo "The sample demo is in $PWD/build/demo/sample.mp4."
  exit 0
fi
cd build/demo && exec ../qxplayer "$@"
