#!/usr/bin/env bash
# Fails when a source file differs from what clang-format makes of it with the
# tree's .clang-format. To format before committing:
#   scripts/check-format.sh --fix
set -euo pipefail
cd "$(dirname "$0")/.."

# Every tracked source file, whatever folder it lies in.
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format -i
else
    printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format --dry-run -Werror
fi
