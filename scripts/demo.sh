#!/usr/bin/env bash
# Builds the client and the local peer, starts the peer on loopback with the
# demo company and runs the client against it in a private home folder.
# Without a display the client runs on a virtual X server (Xvfb).
#   ./scripts/demo.sh            sign in as any demo user, password "demo"
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target kestrunchat kestrun-peer kc_resources

work=$(mktemp -d /tmp/kestrun-demo.XXXXXX)
cp -r peer/data "$work/peer-data"
export KESTRUN_HOME="$work/home"
mkdir -p "$KESTRUN_HOME"

cleanup() {
  [ -n "${peer_pid:-}" ] && kill "$peer_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

"$BUILD_DIR/bin/kestrun-peer" --data "$work/peer-data" --port 0 >"$work/peer.out" 2>"$work/peer.log" &
peer_pid=$!
for _ in $(seq 1 100); do
  grep -q '^PEER ready' "$work/peer.out" 2>/dev/null && break
  sleep 0.1
done
grep -q '^PEER ready' "$work/peer.out" || { echo "the peer did not start; see $work/peer.log" >&2; exit 1; }
http_port=$(awk '/^PEER http /{print $3}' "$work/peer.out")
echo "Peer on 127.0.0.1 (web port $http_port); demo users sign in with the password \"demo\"."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  sleep 1
  echo "No display: the client runs on the virtual display $DISPLAY."
fi

"$BUILD_DIR/bin/kestrunchat" "-host:127.0.0.1:$http_port"
