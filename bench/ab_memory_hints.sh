#!/usr/bin/env bash
# Same-run A/B of the memory hints (core/MemoryHints.h): builds the benches
# once for each mask of hint kinds turned off (KC_MEMORY_HINTS_OFF, see
# bench/CMakeLists.txt), then runs every build ROUNDS times, the builds
# interleaved within each round, and prints each row's median and spread per
# build, with the load average each run started at. A hint pays only where its
# row with the hint beats the row without it by more than the spread.
#   bench/ab_memory_hints.sh OUT_DIR [OTHER_BIN_DIR...]
# OTHER_BIN_DIR: builds made elsewhere (another branch's build-rel/bin), run
# beside these under their folder's name.
set -euo pipefail
cd "$(dirname "$0")/.."

OUT=$1
shift
BUILD_DIR=${BUILD_DIR:-build-rel}
JOBS=${JOBS:-3}
ROUNDS=${ROUNDS:-5}
# Every hint on, then each kind alone turned off.
MASKS=${MASKS:-"0 1 2 4 8 32"}
BENCHES=${BENCHES:-"bench_trees bench_presence bench_live_apply bench_signin bench_live_owner"}
# The cores the runs are pinned to (taskset -c); empty: not pinned.
BENCH_CORES=${BENCH_CORES:-}
# The benches whose rows a kind of hint can move, of those BENCHES names; the
# build with every hint on and the other builds run them all. The signed-in
# client (bench_live_owner) walks the nodes of every kind.
benches_for() {
    local wanted
    case $1 in
    2) wanted="bench_trees bench_presence bench_live_apply bench_live_owner" ;;
    4 | 8) wanted="bench_trees bench_live_owner" ;;
    32) wanted="bench_live_apply bench_signin bench_live_owner" ;;
    *) wanted="$BENCHES" ;;
    esac
    for bench in $wanted; do
        case " $BENCHES " in *" $bench "*) echo "$bench" ;; esac
    done
}
pin=()
[ -n "$BENCH_CORES" ] && pin=(taskset -c "$BENCH_CORES")
# The rows of the trees bench the hints touch, at the largest organisation.
TREES_FILTER=${TREES_FILTER:-'CrowdFixture/BuildCrowdedTree/1$|TreesFixture/(BuildTrees|PresencePassWithRecount|RecountAllGroups|LivePresenceList)|GrowthFixture/.*/100000'}

mkdir -p "$OUT"
if [ "${SKIP_BUILD:-0}" != 1 ]; then
    for mask in $MASKS; do
        cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKC_BENCH=ON \
            -DKC_MEMORY_HINTS_OFF="$mask" >/dev/null
        # shellcheck disable=SC2086
        cmake --build "$BUILD_DIR" --parallel "$JOBS" --target $BENCHES >/dev/null
        mkdir -p "$OUT/off-$mask"
        for bench in $BENCHES; do cp "$BUILD_DIR/bin/$bench" "$OUT/off-$mask/"; done
    done
    # The build folder is left as the product builds it.
    cmake -S . -B "$BUILD_DIR" -DKC_MEMORY_HINTS_OFF= >/dev/null
fi

dirs=()
for mask in $MASKS; do dirs+=("$OUT/off-$mask"); done
dirs+=("$@")
export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES="kestrun.trace.debug=false"
for round in $(seq "${FIRST_ROUND:-1}" "$ROUNDS"); do
    for dir in "${dirs[@]}"; do
        name=$(basename "$(dirname "$dir")")-$(basename "$dir")
        for bench in $(benches_for "${name##*-off-}"); do
            args=()
            [ "$bench" = bench_trees ] && args=(--benchmark_filter="$TREES_FILTER")
            log="$OUT/$bench.$name.$round.txt"
            echo "LOAD $(cut -d' ' -f1 /proc/loadavg)" >"$log"
            "${pin[@]}" "$dir/$bench" "${args[@]}" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' >>"$log" || true
        done
    done
done
python3 "$(dirname "$0")/ab_summary.py" "$OUT"
