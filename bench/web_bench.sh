#!/usr/bin/env bash
# The web build's figures, next to the native player's on the same machine in one run:
#   the module's size (qxplayer.wasm and qxplayer.js),
#   the sample's load time in headless Chromium from the Start click to its first frame, and the
#   loading frames drawn meanwhile (how many, when the first and the last came),
#   frames per second at 1280x720 in Chromium over the demo's seconds 3 to 8 against the native
#   renderers offscreen over the same seconds, shader and fixed function (build/bench
#   BM_SampleOpeningFramesShader and BM_SampleOpeningFramesFixed), as ratios of frame times
#   (target: the browser at most 1.5 times the native shader renderer's).
#
#   bash bench/web_bench.sh            # after scripts/build-web.sh and the Linux build
#
# Environment: QX_WEB_BUILD_DIR (default build-web), QX_LINUX_BUILD_DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
WEB=${QX_WEB_BUILD_DIR:-build-web}
BUILD=${QX_LINUX_BUILD_DIR:-build}
cmake --build "$BUILD" -j2 --target qxpack sample_demo bench >/dev/null

site=$(mktemp -d)
trap 'rm -rf "$site"' EXIT
"$BUILD/qxpack" web "$BUILD/demo/sample.dpk" "$site" --aspect 16:9 --player "$WEB"

wasm=$(stat -c %s "$WEB/qxplayer.wasm")
js=$(stat -c %s "$WEB/qxplayer.js")
echo "module: qxplayer.wasm $wasm bytes, qxplayer.js $js bytes"

result=$(NODE_PATH="$WEB/node/node_modules" node tests/web/drive.cjs "$site" load 1280 720)
load_ms=$(echo "$result" | sed -n 's/.*"loadMs":\([0-9.]*\).*/\1/p')
web_fps=$(echo "$result" | sed -n 's/.*"fps":\([0-9.]*\).*/\1/p')
[ -n "$web_fps" ] || { echo "the browser run failed: $result" >&2; exit 1; }
loading_frames=$(echo "$result" | sed -n 's/.*"loadingFrames":\([0-9]*\).*/\1/p')
first_loading=$(echo "$result" | sed -n 's/.*"firstLoadingMs":\([0-9]*\).*/\1/p')
last_loading=$(echo "$result" | sed -n 's/.*"lastLoadingMs":\([0-9]*\).*/\1/p')
echo "sample: load to first frame $load_ms ms in Chromium"
echo "  loading scene: $loading_frames frames drawn, from $first_loading to $last_loading ms after the click"

# The browser times seconds 3 to 8 of the demo: the native renderers draw the same seconds.
frames=$("$BUILD/bench" --benchmark_filter='BM_SampleOpeningFrames(Fixed|Shader)' --benchmark_format=csv 2>/dev/null)
fixed_ms=$(echo "$frames" | awk -F, '/BM_SampleOpeningFramesFixed/ { print $3 }')
shader_ms=$(echo "$frames" | awk -F, '/BM_SampleOpeningFramesShader/ { print $3 }')
awk -v web="$web_fps" -v fixed="$fixed_ms" -v shader="$shader_ms" 'BEGIN {
  web_ms = 1000 / web
  printf "frames at 1280x720: Chromium %.1f fps (%.2f ms a frame)\n", web, web_ms
  printf "  native shader renderer %.1f fps (%.2f ms): browser / native shader frame time %.2f (target <= 1.5)\n",
         1000 / shader, shader, web_ms / shader
  printf "  native fixed renderer %.1f fps (%.2f ms): browser / native fixed frame time %.2f\n",
         1000 / fixed, fixed, web_ms / fixed }'
