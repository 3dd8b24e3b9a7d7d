#!/usr/bin/env bash
# Sets Kestrax up and runs the whole test suite headless: once in a warning-free build and once
# with the address and undefined-behaviour sanitizers, each under a virtual X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/setup.sh" --werror "$root/build-test"
"$root/scripts/setup.sh" --werror --sanitize "$root/build-asan"

run_suite() {
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$1" -j "$jobs" --output-on-failure --no-tests=error
}

# Both suites run even when the first fails, so one run shows every failure; the script fails if
# either did.
status=0
echo "== tests =="
run_suite "$root/build-test" || status=1
echo "== tests with sanitizers =="
# Mesa's software renderer draws on its own threads, and its shader cache writes on another;
# LeakSanitizer's check at exit now and then trips over threads that are ending, so the sanitizer
# build's GL draws on the calling thread and keeps no shader cache. The suppressions' path is
# quoted, as the checkout may lie below a folder whose name has a space. The sanitizers' record of
# the loaded libraries' dynamic thread-local blocks, kept by watching __tls_get_addr, now and then
# holds an address that is no block after the GL tests, and LeakSanitizer's check at exit faults
# reading it ("Tracer caught signal 11"); the game keeps nothing in thread-local storage, so that
# watch is off.
LP_NUM_THREADS=0 MESA_SHADER_CACHE_DISABLE=true \
ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0" \
LSAN_OPTIONS="suppressions=\"$root/tests/lsan.supp\":print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_suite "$root/build-asan" || status=1
exit "$status"
