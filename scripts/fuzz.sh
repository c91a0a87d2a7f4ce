#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and the address and
# undefined sanitizers into build-fuzz/, then runs them over their seeds.
#   scripts/fuzz.sh SECONDS            every target for that long (in parallel)
#   scripts/fuzz.sh TARGET SECONDS     one target
#   scripts/fuzz.sh --build-only       builds every target, runs none
# FUZZ_SKIP_BUILD=1 runs what an earlier call built.
# Any crash, leak or time-out fails the run; the inputs that caused one are
# kept in build-fuzz/crashes/. The summary gives runs, exec/s and coverage.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-$(nproc)}
FUZZ_JOBS=${FUZZ_JOBS:-$(( $(nproc) > 2 ? $(nproc) / 2 : 1 ))}
# Seconds of wall time one input may take before it counts as a hang: a hang
# bound, not a speed goal (the targets that guard a speed goal time their own
# CPU). Beside other work a unit of a few hundred milliseconds waited 14 s for
# a core once, so the bound stands far above any unit's own time.
INPUT_TIMEOUT=60
RSS_LIMIT_MB=2048

build_only=0
if [ "${1:-}" = --build-only ]; then
  build_only=1
  set -- 0
fi
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
  seconds=$1
  targets=()
  for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
else
  targets=("${1:?usage: scripts/fuzz.sh [TARGET] SECONDS}")
  seconds=${2:-60}
fi

need="clang++ and its libFuzzer runtime are needed for fuzzing (scripts/deps.sh installs them)"
command -v clang++ >/dev/null || { echo "$need" >&2; exit 1; }
ls "$(clang++ -print-resource-dir)"/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1 || { echo "$need" >&2; exit 1; }
if [ "${FUZZ_SKIP_BUILD:-0}" != 1 ]; then
  # -O1, as libFuzzer's own builds use: most of -O2's speed at a smaller compile.
  cmake -S . -B "$BUILD_DIR" -G Ninja -DKC_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$BUILD_DIR" --parallel "$JOBS" --target "${targets[@]}"
fi
[ "$build_only" -eq 1 ] && exit 0

# The debug trace writes every parsed document to stderr: it would cost the
# fuzzers most of their speed and bury their own output.
export QT_LOGGING_RULES="kestrun.trace=false"
# The sanitizer holds 256 MB of freed blocks by default to catch late uses;
# the parsers that build rich-text documents free that much every few hundred
# inputs, and recycling it costs the slow targets half their speed. 16 MB still
# holds many inputs' worth, and a use after free within one input is caught
# all the same. ASAN_OPTIONS set by the caller wins.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16}"
export QT_QPA_PLATFORM=offscreen
export KESTRUN_HOME="$PWD/$BUILD_DIR/home"
mkdir -p "$KESTRUN_HOME" "$BUILD_DIR/logs" "$BUILD_DIR/crashes"

# Options of single targets. fuzz_html: each input is edited into a rich-text
# document, whose cost grows with the input; inputs of up to 128 bytes reach the
# same code as inputs of up to 4 KB grown for an hour (1,321 edges both) at
# about three times the speed.
declare -A TARGET_OPTIONS=([fuzz_html]="-max_len=128")
# fuzz_memo_layout: the layout engine it drives is not instrumented, so the
# mutator reaches the engine's costly paths only through the words of its
# dictionary (tags, attributes, style properties, sizes).
TARGET_OPTIONS[fuzz_memo_layout]="-dict=fuzz/fuzz_memo_layout.dict"
# fuzz_received: the documents' tags and attributes, from which the mutator
# builds the long lists and the fields past their bounds.
TARGET_OPTIONS[fuzz_received]="-dict=fuzz/fuzz_received.dict"

run_one() {
  local target=$1 corpus="$BUILD_DIR/corpus/$1"
  local -a options
  read -r -a options <<<"${TARGET_OPTIONS[$target]:-}"
  mkdir -p "$corpus"
  if [ -d "fuzz/seeds/$target" ]; then cp -n "fuzz/seeds/$target"/* "$corpus"/ 2>/dev/null || true; fi
  "$BUILD_DIR/bin/$target" -max_total_time="$seconds" -timeout="$INPUT_TIMEOUT" -rss_limit_mb="$RSS_LIMIT_MB" \
    "${options[@]}" -print_final_stats=1 -artifact_prefix="$BUILD_DIR/crashes/$target-" "$corpus" \
    >"$BUILD_DIR/logs/$target.log" 2>&1
}

pids=()
names=()
for target in "${targets[@]}"; do
  # A slot frees when any target ends (its status is kept for the wait below).
  while [ "$(jobs -rp | wc -l)" -ge "$FUZZ_JOBS" ]; do wait -n || true; done
  run_one "$target" &
  pids+=($!)
  names+=("$target")
done

failed=0
printf '%-26s %12s %9s %8s %8s  %s\n' target runs exec/s cov ft result
for i in "${!pids[@]}"; do
  target=${names[$i]}
  log="$BUILD_DIR/logs/$target.log"
  result=ok
  wait "${pids[$i]}" || { result="FAILED (see $log)"; failed=1; }
  # A target that stopped at its seeds printed no coverage: its row still shows.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1 || true)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2 || true)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2 || true)
  printf '%-26s %12s %9s %8s %8s  %s\n' "$target" "${runs:--}" "${speed:--}" "${cov:--}" "${ft:--}" "$result"
done
exit "$failed"
