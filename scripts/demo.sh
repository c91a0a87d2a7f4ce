#!/usr/bin/env bash
# Builds the client and the local peer, starts the peer with the demo company
# on free loopback ports (TLS with its own test certificate) and a throw-away
# home in build/demo-home/ whose settings document signs alice in by itself.
#   With a display: the client starts there and the user drives it (accept the
#   peer's certificate when asked; every demo user's password is "demo").
#   Without one: the demo walk runs offscreen and saves pictures of the login
#   window, the main panel, the talk list and a chat window to build/demo/.
# With Kamailio installed (Debian package kamailio) the peer's registrar
# configuration (peer/sip/registrar.cfg) runs on a free loopback UDP port, which
# the server description names, so that demo users can call each other (their
# SIP password is "demo" too, which the registrar asks for); without
# it the demo runs all the same and the call commands say calls are not available.
# With a display, a second demo user named as the argument (./scripts/demo.sh
# minjun) signs in too, in a second client with a throw-away home of its own
# (build/demo-home/home-<user>/), so that two users meet on the same peer; on
# desktops that let a program place its windows, alice's client opens on the
# left and the second one beside it.
# One demo runs at a time: while one runs (its lock is build/demo-home/demo.lock),
# another start says so and ends with exit code 1, leaving the running demo and
# its files alone. A second user meets alice by naming it at the start.
# The peer, the registrar and a second client stop when the script ends, also
# on Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."

DEMO_USER=alice
DEMO_PASSWORD=demo
SECOND_USER=${1:-}
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
PEER_START_TRIES=150 # tenths of a second the peer gets to print its ports
SIP_START_TRIES=50   # tenths of a second the registrar gets to bind its port
SIP_PORT_TRIES=100   # random ports tried for the registrar
SIP_PORT_LOW=20000   # the registrar's port is picked from LOW to LOW+SPAN-1
SIP_PORT_SPAN=40000
# Where the two clients' main windows open when a second user comes along
# (left top right bottom, as the client saves its window's place), side by
# side instead of one over the other, and with them their certificate
# questions; desktops that place windows themselves (Wayland) decide alone.
FIRST_CLIENT_PLACE="40 40 400 690"
SECOND_CLIENT_PLACE="660 40 1020 690"

if [ -n "$SECOND_USER" ]; then
  # The name becomes a folder's name and the peer's demo users are plain words.
  if [ "$SECOND_USER" = "$DEMO_USER" ] || [[ ! "$SECOND_USER" =~ ^[a-z]+$ ]] ||
    ! grep -q "ID=\"$SECOND_USER\"" peer/data/org.xml; then
    echo "usage: $0 [SECOND_USER]  (a demo user other than $DEMO_USER: minjun, carol, haeun, ...)" >&2
    exit 2
  fi
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "a second user ($SECOND_USER) signs in only on a display; without one, the demo walks alice alone: run it without a user" >&2
    exit 2
  fi
fi

demo_home="$BUILD_DIR/demo-home"
shot_dir="$BUILD_DIR/demo"
# The lock is held for as long as the demo runs (by this script and what it
# starts); a start that cannot take it leaves everything as it is.
mkdir -p "$demo_home"
exec {demo_lock}>>"$demo_home/demo.lock"
if ! flock -n "$demo_lock"; then
  running=$(cat "$demo_home/demo.pid" 2>/dev/null || true)
  echo "a demo is running already${running:+ (process $running)}; it and its files in $demo_home are left as they are." >&2
  echo "To have a second user meet alice, end it and start both at once: $0 minjun" >&2
  exit 1
fi

bash scripts/deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target kestrunchat kestrun-peer kestrun-demo kc_resources

# Everything of the last demo but the lock this run holds.
find "$demo_home" -mindepth 1 -maxdepth 1 ! -name demo.lock -exec rm -rf {} +
echo "$$" >"$demo_home/demo.pid"
mkdir -p "$demo_home/home" "$shot_dir"
rm -f "$shot_dir"/*.png
cp -r peer/data "$demo_home/peer-data"
export KESTRUN_HOME="$PWD/$demo_home/home"

peer_pid=
sip_pid=
second_pid=
cleanup() {
  for pid in $second_pid $peer_pid $sip_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Whether a UDP port (decimal) is bound on this machine.
udp_port_bound() {
  local hex
  hex=$(printf '%04X' "$1")
  awk -v port="$hex" 'NR > 1 { split($2, local, ":"); if (local[2] == port) found = 1 } END { exit !found }' \
    /proc/net/udp /proc/net/udp6 2>/dev/null
}

sip_args=()
kamailio=$(command -v kamailio || command -v /usr/sbin/kamailio || true)
if [ -n "$kamailio" ]; then
  sip_port=
  for _ in $(seq 1 "$SIP_PORT_TRIES"); do
    candidate=$((SIP_PORT_LOW + RANDOM % SIP_PORT_SPAN))
    udp_port_bound "$candidate" || { sip_port=$candidate; break; }
  done
  mkdir -p "$demo_home/sip"
  if [ -n "$sip_port" ]; then
    "$kamailio" -DD -E -f peer/sip/registrar.cfg -Y "$demo_home/sip" -w "$demo_home/sip" -A "SIP_PORT=$sip_port" \
      -A "SIP_PASSWORD=\"$DEMO_PASSWORD\"" \
      >"$demo_home/sip.log" 2>&1 &
    sip_pid=$!
    for _ in $(seq 1 "$SIP_START_TRIES"); do
      udp_port_bound "$sip_port" && break
      kill -0 "$sip_pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  if [ -n "$sip_pid" ] && udp_port_bound "$sip_port" && kill -0 "$sip_pid" 2>/dev/null; then
    sip_args=(--sip-port "$sip_port")
    echo "SIP registrar on 127.0.0.1:$sip_port (log: $demo_home/sip.log)."
  else
    echo "the SIP registrar did not start (see $demo_home/sip.log); calls are not available" >&2
  fi
else
  echo "kamailio is not installed: calls are not available in this demo."
fi

"$BUILD_DIR/bin/kestrun-peer" --data "$demo_home/peer-data" --port 0 --tls "${sip_args[@]}" \
  >"$demo_home/peer.out" 2>"$demo_home/peer.log" &
peer_pid=$!
for _ in $(seq 1 "$PEER_START_TRIES"); do
  grep -q '^PEER ready' "$demo_home/peer.out" 2>/dev/null && break
  kill -0 "$peer_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^PEER ready' "$demo_home/peer.out" || { echo "the peer did not start; see $demo_home/peer.log" >&2; exit 1; }
http_port=$(awk '/^PEER http /{print $3}' "$demo_home/peer.out")
https_port=$(awk '/^PEER https /{print $3}' "$demo_home/peer.out")
control_port=$(awk '/^PEER control /{print $3}' "$demo_home/peer.out")
server="127.0.0.1:$http_port"
echo "Peer on $server; demo users sign in with the password \"$DEMO_PASSWORD\"."

# The ordinary settings document of the throw-away home: the server, the demo
# user and auto login, written by the settings code itself.
printf '%s\n' "$DEMO_PASSWORD" |
  QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/kestrun-demo" settings "$server" "$DEMO_USER" "$https_port"

if [ -n "$SECOND_USER" ]; then
  # A home of its own: its own settings, keyring entry, lock and runtime folder,
  # so that it runs beside alice's client instead of handing over to it.
  second_home="$PWD/$demo_home/home-$SECOND_USER"
  mkdir -p "$second_home"
  printf '%s\n' "$DEMO_PASSWORD" | KESTRUN_HOME="$second_home" QT_QPA_PLATFORM=offscreen \
    "$BUILD_DIR/bin/kestrun-demo" settings "$server" "$SECOND_USER" "$https_port"
fi

# The main window's place as the client keeps it between runs, in a home's
# profile: the window opens there.
place_main_window() {
  mkdir -p "$1/config"
  printf '[kestrunchat]\nmainpos=%s\n' "$2" >"$1/config/profile.ini"
}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  if [ -n "$SECOND_USER" ]; then
    place_main_window "$KESTRUN_HOME" "$FIRST_CLIENT_PLACE"
    place_main_window "$second_home" "$SECOND_CLIENT_PLACE"
    echo "Starting a second client as $SECOND_USER; it signs in by itself."
    KESTRUN_HOME="$second_home" "$BUILD_DIR/bin/kestrunchat" &
    second_pid=$!
  fi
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
