#!/usr/bin/env bash
# Renders the skin art and lays every picture of the program's image folder
# (1x and @2x) on one contact sheet for review.
#   scripts/skin-sheet.sh [sheet.png]     (default: build/skin-sheet.png)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
SHEET=${1:-$BUILD_DIR/skin-sheet.png}
[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" --target kc_resources -j2
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tools/kc_skingen" --sheet "$BUILD_DIR/bin/image" "$SHEET"
