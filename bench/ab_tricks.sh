#!/usr/bin/env bash
# Same-run A/B of the speed tricks (fast/Tricks.h), one trick at a time:
# builds the benches once with every trick in ("all") and once for each trick
# taken out (KC_SPEED_OFF, see bench/CMakeLists.txt), then runs each trick's
# rows ROUNDS times, each run of the build without the trick right beside a
# run of the build with every trick (their order swapped every round), and
# prints each row's median and spread per build, with the load average each
# run started at. A trick pays only where a row with it beats the row
# without it by more than the spread (bench/ab_summary.py says which).
#   bench/ab_tricks.sh OUT_DIR [OTHER_BIN_DIR...]
# OTHER_BIN_DIR: builds made elsewhere (main's build-rel/bin, the code before
# a change), run beside "all" on every row under their folder's name;
# EXTRA_BENCHES names benches no trick of the run serves that they run too.
set -euo pipefail
cd "$(dirname "$0")/.."

OUT=$1
shift
BUILD_DIR=${BUILD_DIR:-build-rel}
JOBS=${JOBS:-2}
ROUNDS=${ROUNDS:-5}
# The cores the runs are pinned to (taskset -c); empty: not pinned.
BENCH_CORES=${BENCH_CORES:-}

# name:bit:benches, one trick each; bit as in fast/Tricks.h. A trick is run
# against the rows it can move: the signed-in client (bench_live_owner) walks
# every kind of node, the receive path (bench_frames) every frame's hex,
# cipher, text and markup.
TREES="bench_trees bench_live_owner"
DEFAULT_TRICKS="
hugepages:0:$TREES
presencefetch:1:bench_presence bench_live_apply bench_live_owner
pageahead:2:bench_live_apply bench_signin bench_live_owner
presenceusers:8:bench_trees bench_live_apply
scaneither:22:bench_markup bench_frames bench_receive
scansecrettag:26:bench_frames
scanplainascii:27:bench_frames
scanfits:28:bench_transcript
widenascii:30:bench_frames bench_receive
hexdecodewide:31:bench_aes bench_frames
hexspread:33:bench_aes bench_signin
blockzeros:34:bench_aes bench_frames bench_receive
"
TRICKS=${TRICKS:-$DEFAULT_TRICKS}
# Rows of each bench a trick can move (Google Benchmark filters); the signed-in
# client and the sign-in run whole.
declare -A FILTERS=(
    [bench_trees]='CrowdFixture/BuildCrowdedTree/1$|TreesFixture/(BuildTrees|PresencePassWithRecount|RecountAllGroups|LivePresenceList)|GrowthFixture/.*/100000'
    [bench_transcript]='Relayout|WidthChange|LiveAppend|HistoryPrepend'
    [bench_receive]='ReceivePathStream|UserListPaged'
    [bench_presence]='ApplyPresenceList|ApplyLiveListByScan|ParseLiveList'
)

pin=()
[ -n "$BENCH_CORES" ] && pin=(taskset -c "$BENCH_CORES")
mkdir -p "$OUT"
all_benches=$( (echo "$TRICKS" | cut -s -d: -f3; echo "${EXTRA_BENCHES:-}") | tr ' ' '\n' | sed '/^$/d' | sort -u | tr '\n' ' ')

build() { # name mask benches...
    local name=$1 mask=$2
    shift 2
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKC_BENCH=ON -DKC_SPEED_OFF="$mask" >/dev/null
    nice -n 10 cmake --build "$BUILD_DIR" --parallel "$JOBS" --target "$@" >/dev/null
    mkdir -p "$OUT/$name"
    for bench in "$@"; do cp "$BUILD_DIR/bin/$bench" "$OUT/$name/"; done
}

if [ "${SKIP_BUILD:-0}" != 1 ]; then
    # shellcheck disable=SC2086
    build all "" $all_benches
    while IFS=: read -r name bit benches; do
        [ -n "$name" ] || continue
        # shellcheck disable=SC2086
        build "$name" "$((1 << bit))" $benches
    done <<<"$TRICKS"
    # The build folder is left as the product builds it.
    cmake -S . -B "$BUILD_DIR" -DKC_SPEED_OFF= >/dev/null
fi

run() { # dir name bench round
    local dir=$1 name=$2 bench=$3 round=$4 args=()
    [ -n "${FILTERS[$bench]:-}" ] && args=(--benchmark_filter="${FILTERS[$bench]}")
    local log="$OUT/$bench.$name.$round.txt"
    echo "LOAD $(cut -d' ' -f1 /proc/loadavg)" >>"$log"
    "${pin[@]}" nice -n 10 "$dir/$bench" "${args[@]}" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' >>"$log" || true
}

export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES="kestrun.trace.debug=false"
for round in $(seq "${FIRST_ROUND:-1}" "$ROUNDS"); do
    while IFS=: read -r name _ benches; do
        [ -n "$name" ] || continue
        for bench in $benches; do
            # The pair's order alternates, so that neither build always runs
            # on the heels of the other. "all" gets one log per trick's run.
            pair=("$OUT/all" "$OUT/$name")
            ((round % 2 == 0)) && pair=("$OUT/$name" "$OUT/all")
            for dir in "${pair[@]}"; do
                if [ "$(basename "$dir")" = all ]; then
                    run "$dir" "all@$name" "$bench" "$round"
                else
                    run "$dir" "$name" "$bench" "$round"
                fi
            done
        done
    done <<<"$TRICKS"
    for other in "$@"; do
        name=$(basename "$(dirname "$(dirname "$other")")")
        for bench in $all_benches; do
            [ -x "$other/$bench" ] || continue
            # The same alternation as a trick's pair.
            if ((round % 2 == 0)); then
                run "$other" "$name" "$bench" "$round"
                run "$OUT/all" "all@$name" "$bench" "$round"
            else
                run "$OUT/all" "all@$name" "$bench" "$round"
                run "$other" "$name" "$bench" "$round"
            fi
        done
    done
done
python3 "$(dirname "$0")/ab_summary.py" "$OUT"
