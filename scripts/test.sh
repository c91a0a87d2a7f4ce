#!/usr/bin/env bash
# Installs what is missing, builds everything into build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/check-layers.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
(cd "$BUILD_DIR" && ctest --output-on-failure --parallel "$(nproc)" --timeout 300)

# Every parser of outside data gets a short fuzz run over its seeds, all
# targets at once, so that a parser regression shows here.
FUZZ_SECONDS=20
if command -v clang++ >/dev/null && ls "$(clang++ -print-resource-dir)"/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
  FUZZ_JOBS=$(nproc) bash scripts/fuzz.sh "$FUZZ_SECONDS"
else
  echo "clang with libFuzzer is not installed: the fuzz targets were not run"
fi
