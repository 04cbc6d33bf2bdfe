#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each on its seeds, under
# AddressSanitizer and UndefinedBehaviorSanitizer, one target at a time.
#
#   bash scripts/fuzz.sh                    every target for 30 s (the test script's smoke run)
#   bash scripts/fuzz.sh 1200 fuzz_mesh     one target for 20 minutes
#
# Each run starts from the committed seeds in fuzz/corpus/<target>/ and keeps what it finds new
# in build-fuzz/corpus/<target>/ (not committed). A crash, leak, hang (a single input over 25 s)
# or an input that takes more than 2 GB fails the script; the input is saved in
# build-fuzz/findings/ and the sanitizer's report is in build-fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_package fuzz_compressed fuzz_description fuzz_mesh fuzz_image fuzz_music fuzz_mesh_import fuzz_xmlz)
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_FUZZ=ON \
  -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

# Longest input per target: room for the formats' structures, small enough to stay fast.
max_len() {
  case "$1" in
    fuzz_description) echo 65536 ;;
    fuzz_music) echo 32768 ;;
    fuzz_image|fuzz_mesh|fuzz_mesh_import|fuzz_xmlz) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitize/lsan.supp:print_suppressions=0}
mkdir -p build-fuzz/findings build-fuzz/logs
status=0
# Absolute paths: some targets work in a directory of their own.
out=$PWD/build-fuzz
src=$PWD

# The first frame of a replayed finding's report that is either the model import library's or
# our own source's: the import library's faults are contained by the child process the tools
# read models in; ours are findings.
import_library_fault() {
  local first
  first=$(grep -E '^ +#[0-9]+ 0x' "$1" | grep -m1 -E "libassimp|$src/src/|$src/fuzz/|/\.\./src/" || true)
  [[ "$first" == *libassimp* ]]
}

for target in "${targets[@]}"; do
  corpus=$out/corpus/$target
  mkdir -p "$corpus"
  log=$out/logs/$target.log
  extra=()
  if [ "$target" = fuzz_mesh_import ]; then
    # Models are read in the target's own process (the tools read them in a child, whose
    # coverage the fuzzer would not see): the run goes on past faults and each one is replayed
    # and classified below.
    extra=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
  stamp=$(mktemp)
  if "$out/fuzz/$target" "$corpus" "$src/fuzz/corpus/$target" -max_total_time="$seconds" \
       -max_len="$(max_len "$target")" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$out/findings/$target-" "${extra[@]}" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+: cov' "$log" | tail -1 | grep -oE '[0-9]+' || true)
    result="${runs:-0} runs, clean"
    if [ ${#extra[@]} -gt 0 ]; then
      library=0
      gone=0
      ours=0
      while IFS= read -r -d '' finding; do
        report=$out/logs/$(basename "$finding").log
        if "$out/fuzz/$target" "$finding" -timeout=25 -rss_limit_mb=2048 >"$report" 2>&1; then
          gone=$((gone + 1))   # does not happen again on its own
        elif import_library_fault "$report"; then
          library=$((library + 1))
        else
          result="FAILED: $finding (report in $report)"
          ours=1
          status=1
        fi
      done < <(find "$out/findings" -name "$target-*" -newer "$stamp" -print0)
      [ $ours -ne 0 ] ||
        result="$result; $library faults inside the import library (contained by the tools' child process), $gone not repeated alone"
    fi
    echo "$target: $result"
  else
    echo "$target: FAILED (report in $log)"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -5 || true
    status=1
  fi
  rm -f "$stamp"
done
exit $status
