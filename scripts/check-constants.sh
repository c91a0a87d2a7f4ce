#!/usr/bin/env bash
# Fails when a constant the system fixes is defined in more than one place in
# the product, the tools or the tests: the shared names below, the parser's
# result codes, and the skin folder numbers (every "k...Category" constant
# names one folder, and each folder number has one such constant).
set -euo pipefail
cd "$(dirname "$0")/.."

FOLDERS=(platform core transport protocol controls shell contacts chat media app tools tests)
SHARED_NAMES=(
  kKindUser kMaxRoomPhotos kEditorPage kMessagePageHtmlId kWholeTextLinkRoom CHAT_WHOLE_TEXT_LINK_ROOM kChatWindowSpan
  kStatusLoggedOut kStatusOnline kStatusIdle kStatusBusy kStatusMeeting kStatusMeal kStatusPhone kStatusOut kStatusPcOff
  kControlCategory kMemoCategory kStatusCategory kCaptureViewCategory kFileTypeCategory
)

failed=0
definitions() {
    grep -rnE --include='*.cpp' --include='*.h' "^[[:space:]]*(static[[:space:]]+|inline[[:space:]]+)*constexpr[[:space:]]+[A-Za-z_:<>]+[[:space:]]+$1[[:space:]]*(=|\\[|\\{)" \
        "${FOLDERS[@]}" || true
}
for name in "${SHARED_NAMES[@]}"; do
    found=$(definitions "$name")
    if [ "$(printf '%s' "$found" | grep -c .)" -gt 1 ]; then
        echo "$name is defined more than once:" >&2
        printf '%s\n' "$found" >&2
        failed=1
    fi
done

# The parser's result codes the owner window acts on: each name of
# protocol/ResultCodes.h is defined there alone.
for name in $(sed -nE 's/^[[:space:]]+(kCode[A-Za-z0-9]+)[[:space:]]*=.*/\1/p' protocol/ResultCodes.h); do
    found=$(definitions "$name")
    if [ -n "$found" ]; then
        echo "$name is defined again besides protocol/ResultCodes.h:" >&2
        printf '%s\n' "$found" >&2
        failed=1
    fi
done

# Skin folder numbers: "constexpr int k<Anything>Category = <n>;"
folders=$(grep -rnoE --include='*.cpp' --include='*.h' \
    'constexpr[[:space:]]+int[[:space:]]+k[A-Za-z]*Category[[:space:]]*=[[:space:]]*[0-9]+' "${FOLDERS[@]}" || true)
dupes=$(printf '%s\n' "$folders" | sed -nE 's/.*=[[:space:]]*([0-9]+)$/\1/p' | sort | uniq -d)
for n in $dupes; do
    echo "skin folder $n is defined more than once:" >&2
    printf '%s\n' "$folders" | grep -E "=[[:space:]]*$n\$" >&2
    failed=1
done
exit "$failed"
