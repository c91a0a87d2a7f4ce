#!/usr/bin/env bash
# Makes the load of a developer machine that does other work while the tests
# run: plain busy loops do not show a test that waits for a time, but memory
# traffic, disk writes, process starts and display clients do. Beside this
# script a clean clone's ./scripts/test.sh is to pass at its first attempt.
#   scripts/load-mix.sh            runs until it is stopped (Ctrl+C, kill)
#   scripts/load-mix.sh SECONDS    runs for that long
# What it runs, each part started again when it ends:
#   - a clone of this repository into a scratch folder, configured and built
#     with its own build folder over and over (a Release build, the compiler
#     cache off so that it compiles for real);
#   - two fuzz targets (clang, as scripts/fuzz.sh builds them);
#   - disk writes, each synced;
#   - a local peer with a generated company and many senders writing to the
#     rooms of one user without a pause;
#   - clients signed in as demo users (through the demo's settings writer,
#     as scripts/demo.sh signs one in), on the offscreen platform and on an
#     Xvfb display.
# Every part runs in a process group of its own; all of them end with the
# script, however it ends. The log of each part is in the scratch folder.
# Settings (environment):
#   BUILD_DIR           this repository's build, for the peer and the clients (build)
#   FUZZ_BUILD_DIR      the fuzz targets' build (build-fuzz)
#   LOAD_DIR            the scratch folder (a new one under TMPDIR or /var/tmp)
#   LOAD_JOBS           jobs of the clone's build (the machine's cores)
#   LOAD_USERS          users of the peer's generated company (20000)
#   LOAD_SENDERS        members writing to the signed-in user at once (50)
#   LOAD_RATE           messages a second of each sender (2)
#   LOAD_FUZZ_TARGETS   the two fuzz targets ("fuzz_pictures fuzz_memo_layout")
#   LOAD_CLIENTS        USER:offscreen|xvfb, one a client
#                       ("alice:offscreen minjun:xvfb brian:offscreen carol:xvfb")
set -euo pipefail
set -m # each part in a process group of its own, ended as one
cd "$(dirname "$0")/.."
REPO=$PWD

BUILD_DIR=${BUILD_DIR:-build}
FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
LOAD_JOBS=${LOAD_JOBS:-$(nproc)}
LOAD_USERS=${LOAD_USERS:-20000}
LOAD_SENDERS=${LOAD_SENDERS:-50}
LOAD_RATE=${LOAD_RATE:-2}
LOAD_FUZZ_TARGETS=${LOAD_FUZZ_TARGETS:-"fuzz_pictures fuzz_memo_layout"}
LOAD_CLIENTS=${LOAD_CLIENTS:-"alice:offscreen minjun:xvfb brian:offscreen carol:xvfb"}
OWN_USER=u101         # alice: the senders write to her rooms
DEMO_PASSWORD=demo    # every demo user's password
DEPARTMENT_USERS=13   # users of one generated department, about as a real company has them
SAY_SECONDS=60        # one round of the senders (a new round starts when it ends)
SAY_LOOK_SECONDS=5    # how often the senders' round is looked at
FUZZ_ROUND_SECONDS=600 # one run of a fuzz target (started again when it ends)
FUZZ_INPUT_TIMEOUT=10 # seconds one fuzz input may take, as scripts/fuzz.sh has it
FUZZ_RSS_LIMIT_MB=2048
DISK_BLOCK_MB=256     # one synced write of the disk part
START_TRIES=300       # tenths of a second the peer and Xvfb get to start
RESTART_PAUSE=2       # seconds before a part that ended starts again
SCREEN=1280x1024x24   # the Xvfb display's screen

if [ $# -gt 1 ] || { [ $# -eq 1 ] && ! [[ $1 =~ ^[0-9]+$ ]]; }; then
  echo "usage: scripts/load-mix.sh [SECONDS]" >&2
  exit 2
fi
for program in kestrun-peer kestrunchat kestrun-demo; do
  [ -x "$BUILD_DIR/bin/$program" ] || {
    echo "$BUILD_DIR/bin/$program is missing: build it first (cmake --build $BUILD_DIR)" >&2
    exit 1
  }
done
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/deps.sh installs it)" >&2; exit 1; }

LOAD_DIR=${LOAD_DIR:-$(mktemp -d "${TMPDIR:-/var/tmp}/kestrun-load-XXXXXX")}
mkdir -p "$LOAD_DIR"
LOAD_DIR=$(cd "$LOAD_DIR" && pwd)
echo "load-mix: scratch folder and logs in $LOAD_DIR"

parts=()
cleanup() {
  trap - EXIT INT TERM
  local pid
  for pid in "${parts[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for pid in "${parts[@]}"; do wait "$pid" 2>/dev/null || true; done
  echo "load-mix: stopped"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a part in the background, in a process group of its own.
start_part() {
  "$@" &
  parts+=($!)
}

# Runs the command again whenever it ends, until the script is stopped.
again() {
  while true; do
    "$@" || true
    sleep "$RESTART_PAUSE"
  done
}

# --- the second clone's build

clone_build_round() {
  local clone=$LOAD_DIR/clone
  rm -rf "$clone/build-load"
  cmake -S "$clone" -B "$clone/build-load" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  CCACHE_DISABLE=1 cmake --build "$clone/build-load" --parallel "$LOAD_JOBS" >/dev/null
}

clone_build() {
  rm -rf "$LOAD_DIR/clone"
  git clone --quiet "$REPO" "$LOAD_DIR/clone"
  again clone_build_round
}

# --- two fuzz targets

fuzz_round() {
  local target=$1 corpus=$LOAD_DIR/corpus/$1
  mkdir -p "$corpus"
  if [ -d "fuzz/seeds/$target" ]; then cp -n "fuzz/seeds/$target"/* "$corpus"/ 2>/dev/null || true; fi
  QT_LOGGING_RULES="kestrun.trace=false" QT_QPA_PLATFORM=offscreen KESTRUN_HOME="$LOAD_DIR/fuzz-home" \
    "$FUZZ_BUILD_DIR/bin/$target" -max_total_time="$FUZZ_ROUND_SECONDS" -timeout="$FUZZ_INPUT_TIMEOUT" \
    -rss_limit_mb="$FUZZ_RSS_LIMIT_MB" -artifact_prefix="$LOAD_DIR/fuzz-" "$corpus" >/dev/null 2>&1
}

fuzz_targets() {
  local target
  read -r -a targets <<<"$LOAD_FUZZ_TARGETS"
  for target in "${targets[@]}"; do
    [ -x "$FUZZ_BUILD_DIR/bin/$target" ] || FUZZ_BUILD_DIR=$FUZZ_BUILD_DIR JOBS=$LOAD_JOBS bash scripts/fuzz.sh "$target" 1
  done
  for target in "${targets[@]}"; do again fuzz_round "$target" & done
  wait
}

# --- disk writes

disk_round() {
  dd if=/dev/zero of="$LOAD_DIR/disk.bin" bs=1M count="$DISK_BLOCK_MB" conv=fsync status=none
  rm -f "$LOAD_DIR/disk.bin"
}

# --- the peer and its senders

# One command on the peer's control channel; prints the answer's last line.
control() {
  local port=$1 line answer=
  shift
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf '%s\n' "$*" >&3
  while read -r line <&3; do
    answer=$line
    [[ $line == OK* || $line == ERR* ]] && break
  done
  exec 3<&- 3>&-
  printf '%s\n' "$answer"
}

peer_and_senders() {
  local data=$LOAD_DIR/peer-data out=$LOAD_DIR/peer.out round=0 pairs=() i colleague room
  rm -rf "$data" "$LOAD_DIR/peer.ports"
  cp -r peer/data "$data"
  "$BUILD_DIR/bin/kestrun-peer" --data "$data" --port 0 --generate-users "$LOAD_USERS" \
    --departments "$((LOAD_USERS / DEPARTMENT_USERS + 1))" >"$out" 2>"$LOAD_DIR/peer.log" &
  local peer=$!
  for _ in $(seq 1 "$START_TRIES"); do
    grep -q '^PEER ready' "$out" 2>/dev/null && break
    kill -0 "$peer" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^PEER ready' "$out" || { echo "the peer did not start; see $LOAD_DIR/peer.log" >&2; return 1; }
  local control_port http_port
  control_port=$(awk '/^PEER control /{print $3}' "$out")
  http_port=$(awk '/^PEER http /{print $3}' "$out")
  for i in $(seq 0 $((LOAD_SENDERS - 1))); do
    colleague=$(printf 'gu%06d' "$i")
    room=$(control "$control_port" "emptyroom $OWN_USER $colleague")
    [[ $room == "OK "* ]] || { echo "the room with $colleague was not made: $room" >&2; return 1; }
    pairs+=("${room#OK }:$colleague")
  done
  printf '%s %s\n' "$http_port" "$control_port" >"$LOAD_DIR/peer.ports"
  while kill -0 "$peer" 2>/dev/null; do
    if [[ $(control "$control_port" sayrated) != *" 0" ]]; then
      sleep "$SAY_LOOK_SECONDS"
      continue
    fi
    round=$((round + 1))
    control "$control_port" "sayrate $LOAD_RATE $SAY_SECONDS load$round ${pairs[*]}" >/dev/null
  done
  wait "$peer"
}

# --- clients

# One client signed in as the user, on the offscreen platform or on an Xvfb
# display of its own (which ends with it).
client() {
  local user=$1 platform=$2 home=$LOAD_DIR/client-$1
  for _ in $(seq 1 "$START_TRIES"); do
    [ -s "$LOAD_DIR/peer.ports" ] && break
    sleep 0.1
  done
  local http_port
  read -r http_port _ <"$LOAD_DIR/peer.ports"
  rm -rf "$home"
  mkdir -p "$home/home"
  export KESTRUN_HOME=$home/home
  printf '%s\n' "$DEMO_PASSWORD" |
    QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/kestrun-demo" settings "127.0.0.1:$http_port" "$user"
  if [ "$platform" != xvfb ]; then
    QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/kestrunchat" >"$home/client.log" 2>&1
    return
  fi
  mkfifo "$home/display"
  Xvfb -displayfd 3 -screen 0 "$SCREEN" -nolisten tcp 3>"$home/display" >"$home/xvfb.log" 2>&1 &
  local xvfb=$! display=
  read -r -t "$((START_TRIES / 10))" display <"$home/display" || true
  if [ -n "$display" ]; then
    DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$BUILD_DIR/bin/kestrunchat" >"$home/client.log" 2>&1 || true
  fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}

start_part clone_build >"$LOAD_DIR/clone-build.log" 2>&1
start_part fuzz_targets >"$LOAD_DIR/fuzz.log" 2>&1
start_part again disk_round >"$LOAD_DIR/disk.log" 2>&1
start_part again peer_and_senders >"$LOAD_DIR/peer-part.log" 2>&1
for spec in $LOAD_CLIENTS; do
  start_part again client "${spec%%:*}" "${spec##*:}" >"$LOAD_DIR/client-${spec%%:*}.log" 2>&1
done
echo "load-mix: running (${#parts[@]} parts)"

# Waited for in the background: bash runs a trap only once its foreground
# command has ended, and a stop must not wait for the whole duration.
if [ $# -eq 1 ]; then
  sleep "$1" &
  parts+=($!)
  wait "$!"
else
  wait
fi
