#!/usr/bin/env bash
# Builds the client and the local peer, starts the peer with the demo company
# on free loopback ports (TLS with its own test certificate) and a throw-away
# home in build/demo-home/ whose settings document signs alice in by itself.
#   With a display: the client starts there and the user drives it (accept the
#   peer's certificate when asked; every demo user's password is "demo").
#   Without one: the demo walk runs offscreen and saves pictures of the login
#   window, the main panel, the talk list and a chat window to build/demo/.
# The peer stops when the script ends, also on Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."

DEMO_USER=alice
DEMO_PASSWORD=demo
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
PEER_START_TRIES=150 # tenths of a second the peer gets to print its ports

bash scripts/deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target kestrunchat kestrun-peer kestrun-demo kc_resources

demo_home="$BUILD_DIR/demo-home"
shot_dir="$BUILD_DIR/demo"
rm -rf "$demo_home"
mkdir -p "$demo_home/home" "$shot_dir"
rm -f "$shot_dir"/*.png
cp -r peer/data "$demo_home/peer-data"
export KESTRUN_HOME="$PWD/$demo_home/home"

peer_pid=
cleanup() {
  if [ -n "$peer_pid" ]; then
    kill "$peer_pid" 2>/dev/null || true
    wait "$peer_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$BUILD_DIR/bin/kestrun-peer" --data "$demo_home/peer-data" --port 0 --tls \
  >"$demo_home/peer.out" 2>"$demo_home/peer.log" &
peer_pid=$!
for _ in $(seq 1 "$PEER_START_TRIES"); do
  grep -q '^PEER ready' "$demo_home/peer.out" 2>/dev/null && break
  kill -0 "$peer_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^PEER ready' "$demo_home/peer.out" || { echo "the peer did not start; see $demo_home/peer.log" >&2; exit 1; }
http_port=$(awk '/^PEER http /{print $3}' "$demo_home/peer.out")
control_port=$(awk '/^PEER control /{print $3}' "$demo_home/peer.out")
server="127.0.0.1:$http_port"
echo "Peer on $server; demo users sign in with the password \"$DEMO_PASSWORD\"."

# The ordinary settings document of the throw-away home: the server, the demo
# user and auto login, written by the settings code itself.
printf '%s\n' "$DEMO_PASSWORD" |
  QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/kestrun-demo" settings "$server" "$DEMO_USER"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting the client as $DEMO_USER; it signs in by itself."
  "$BUILD_DIR/bin/kestrunchat"
  exit 0
fi

echo "No display: walking the client offscreen as $DEMO_USER."
walk_out="$demo_home/walk.out"
if ! QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/kestrun-demo" walk "$control_port" "$shot_dir" \
  >"$walk_out" 2>"$demo_home/walk.log"; then
  grep -v '^SHOT ' "$walk_out" >&2 || true
  echo "the demo walk failed; see $demo_home/walk.log and the peer's $demo_home/peer.log" >&2
  exit 1
fi
grep -v '^SHOT ' "$walk_out"
echo "Screenshots:"
sed -n 's/^SHOT /  /p' "$walk_out"
