#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# its own folder (build-asan/) and runs the whole suite there. Any sanitizer
# report fails the test that caused it; the run ends with the number of reports.
#   scripts/sanitize.sh [ctest arguments...]      (e.g. -R core_tests)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-asan}
JOBS=${JOBS:-$(nproc)}
SAN_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"

bash scripts/deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$SAN_FLAGS" -DCMAKE_CXX_FLAGS="$SAN_FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$JOBS"

suppressions="$PWD/scripts/lsan-suppressions.txt"
export QT_QPA_PLATFORM=offscreen
# The leak checker's walk of the dynamic thread-local blocks of loaded
# libraries (the softphone's, Qt's plugins) reads a block list this glibc
# lays out otherwise and crashes the checker at exit in some binaries; those
# blocks go unwatched, the static ones and every heap block still count.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_init_order=1:detect_stack_use_after_return=0:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
cd "$BUILD_DIR"
status=0
ctest --output-on-failure --parallel "$JOBS" --timeout 600 "$@" || status=$?
reports=$(grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' Testing/Temporary/LastTest.log || true)
echo "sanitizer reports: $reports"
[ "$status" -eq 0 ] && [ "$reports" -eq 0 ]
