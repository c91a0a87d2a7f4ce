#!/usr/bin/env bash
# Installs what is missing, builds everything into build/ and runs every test,
# then builds the fuzz targets and runs each briefly. Ends with the wall and
# CPU time of each stage, so that growth in any of them shows.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
# Most tests spend their time waiting on sockets and timers, not computing: ctest
# runs several suites per core so that the waits overlap.
TEST_JOBS=${TEST_JOBS:-$((JOBS * 4))}
FUZZ_SECONDS=20 # each fuzz target's run over its seeds
STAGES_LOG=$(mktemp)

# Runs one stage under bash's own timer; the line it writes is
# "<stage>|<wall>|<user>|<system>" in seconds.
stage() {
    local name=$1 status=0
    shift
    local TIMEFORMAT="$name|%3R|%3U|%3S"
    { time "$@" 2>&3 || status=$?; } 3>&2 2>>"$STAGES_LOG"
    return "$status"
}

report() {
    echo
    printf '%-14s %9s %9s %9s\n' stage wall_s user_s system_s
    awk -F'|' '{ printf "%-14s %9.1f %9.1f %9.1f\n", $1, $2, $3, $4; w += $2; u += $3; s += $4 }
               END { printf "%-14s %9.1f %9.1f %9.1f\n", "total", w, u, s }' "$STAGES_LOG"
    local costs="$BUILD_DIR/Testing/Temporary/CTestCostData.txt"
    if [ -f "$costs" ]; then
        echo
        echo "slowest test suites (seconds):"
        sed -n '/^---$/q;p' "$costs" | awk '{ printf "%8.2f  %s\n", $3, $1 }' | sort -rn | sed -n '1,20p'
    fi
}

# A test that fails is run once more: a failure that stays is a fault, and one
# that does not is listed at the end with its first failure, to be mended.
TESTS_RAN=0
run_tests() {
    TESTS_RAN=1
    (cd "$BUILD_DIR" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$TEST_JOBS" --timeout 300 \
        --repeat until-pass:2)
}

# The tests of this run that passed only at their retry, each with the lines
# of its first failure (GoogleTest's failure lines, else the output's end),
# read from the log ctest keeps of every attempt.
retried_tests() {
    local log="$BUILD_DIR/Testing/Temporary/LastTest.log"
    [ "$TESTS_RAN" = 1 ] && [ -f "$log" ] || return 0
    awk -v FAILURE_LINES=4 -v TAIL_LINES=5 -v MESSAGE_LINES=16 '
        function message(out,    lines, n, i, k, shown, taken) {
            n = split(out, lines, "\n")
            shown = ""; taken = 0
            for (i = 1; i <= n && taken < MESSAGE_LINES; i++) {
                if (lines[i] ~ /: Failure$/) {
                    for (k = i; k <= n && k <= i + FAILURE_LINES && taken < MESSAGE_LINES; k++) {
                        shown = shown "      " lines[k] "\n"; taken++
                    }
                    i = k - 1
                } else if (lines[i] ~ /^\[  FAILED  \] .*\(/) {
                    shown = shown "      " lines[i] "\n"; taken++
                }
            }
            if (taken == 0)
                for (i = (n > TAIL_LINES ? n - TAIL_LINES : 1); i <= n; i++)
                    if (lines[i] != "") shown = shown "      " lines[i] "\n"
            return shown
        }
        inside { if ($0 == "<end of output>") inside = 0; else out = out $0 "\n"; next }
        /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
        /^Output:$/ { getline; inside = 1; out = ""; next }
        /^Test Passed\.$/ { if ((name in first) && !(name in retried)) { retried[name] = 1; order[++count] = name }; next }
        /^Test (Failed|Not Run)/ { if (!(name in first)) first[name] = out; next }
        END {
            if (count == 0) { print "Every test that passed did so at its first attempt."; exit }
            print "Passed only at their retry (a flaky test hides a fault: mend it):"
            for (i = 1; i <= count; i++) { print "  " order[i] ", first failure:"; printf "%s", message(first[order[i]]) }
        }' "$log"
}

# The table is printed however the run ends; the run's own status is kept.
trap 'status=$?; report || true; echo; retried_tests || true; rm -f "$STAGES_LOG"; exit $status' EXIT

stage deps bash scripts/deps.sh
bash scripts/check-layers.sh
bash scripts/check-constants.sh
bash scripts/check-format.sh
# The benchmarks are built too, so that a change that breaks one shows here.
stage configure cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DKC_BENCH=ON
stage build cmake --build "$BUILD_DIR" --parallel "$JOBS"
stage tests run_tests

# Every parser of outside data gets a short fuzz run over its seeds, all
# targets at once, so that a parser regression shows here.
if command -v clang++ >/dev/null && ls "$(clang++ -print-resource-dir)"/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
    stage fuzz-build env JOBS="$JOBS" bash scripts/fuzz.sh --build-only
    stage fuzz-runs env FUZZ_JOBS="$JOBS" FUZZ_SKIP_BUILD=1 bash scripts/fuzz.sh "$FUZZ_SECONDS"
else
    echo "clang with libFuzzer is not installed: the fuzz targets were not run"
fi
