#!/usr/bin/env bash
# Builds the whole test suite with a sanitizer and runs it.
#
#   tools/sanitize.sh address   # AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan/
#   tools/sanitize.sh thread    # ThreadSanitizer, in build-tsan/
#
# The benchmarks are left out: they test speed, which a sanitizer build cannot show. Any
# report fails the run. The suppression files hold only what Qt's own internals (and the
# libraries below them) do; each entry gives its reason.
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-}"
case "$kind" in
  address) build=build-asan ;;
  thread) build=build-tsan ;;
  *)
    echo "usage: $0 address|thread" >&2
    exit 2
    ;;
esac

tools="$PWD/tools"
# Set for the build as well: test discovery runs every test executable once.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_init_order=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$tools/tsan.supp:halt_on_error=1:second_deadlock_stack=1:print_suppressions=0"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELO_SANITIZE="$kind" -DKELO_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure
