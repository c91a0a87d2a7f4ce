#!/usr/bin/env bash
# Builds one libFuzzer target with clang and the address and undefined
# sanitizers, then runs it for the given number of seconds.
#   scripts/fuzz.sh TARGET SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET SECONDS}
seconds=${2:-60}
need="clang++ and its libFuzzer runtime are needed for fuzzing (apt-get install clang libclang-rt-14-dev)"
command -v clang++ >/dev/null || { echo "$need" >&2; exit 1; }
ls "$(clang++ -print-resource-dir)"/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1 || { echo "$need" >&2; exit 1; }
cmake -S . -B build-fuzz -G Ninja -DKC_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j2 --target "$target"
corpus=build-fuzz/corpus/$target
mkdir -p "$corpus"
seeds=fuzz/seeds/$target
[ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
export QT_QPA_PLATFORM=offscreen
exec "build-fuzz/bin/$target" -max_total_time="$seconds" -timeout=10 "$corpus"
