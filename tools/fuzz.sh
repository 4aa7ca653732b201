#!/usr/bin/env bash
# Builds the libFuzzer target (clang, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz/ and fuzzes config.json for the given number of seconds (default 600).
#
#   tools/fuzz.sh [seconds]
#
# Starts from the seed corpus fuzz/corpus/ (kept in the repository) and from what earlier runs
# found (build-fuzz/corpus/, not kept). A finding is written to build-fuzz/artifacts/; keep it
# in fuzz/regressions/ once it is fixed, so the test suite replays it for good.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
build=build-fuzz

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKELO_FUZZ=ON \
  -DKELO_BUILD_TESTS=OFF -DKELO_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j2 --target kelo_config_fuzzer

mkdir -p "$build/corpus" "$build/artifacts"
# One job: the machine's cores are shared. -max_len keeps inputs near the size of real
# configurations; -rss_limit_mb catches an input that makes the program hoard memory.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$build/fuzz/kelo_config_fuzzer" "$build/corpus" fuzz/corpus \
  -dict=fuzz/config.dict -max_len=4096 -rss_limit_mb=2048 -timeout=20 \
  -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/artifacts/"
