#!/usr/bin/env bash
# Runs a command inside a headless Wayland desktop of its own: sway on the
# headless back end (software rendering) with Xwayland, a private D-Bus session
# bus, PipeWire and the desktop portals (the wlroots one takes screenshots with
# grim). Run as root, the desktop and the command run as the unprivileged user
# nobody, since sway refuses root; the runtime folder is a new one of theirs.
#
#   wayland-session.sh COMMAND [ARGS...]
#
# Inside, the command finds WAYLAND_DISPLAY, DISPLAY (Xwayland),
# XDG_RUNTIME_DIR, XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP=sway,
# SWAYSOCK (swaymsg reaches the compositor) and DBUS_SESSION_BUS_ADDRESS set,
# and HOME in the runtime folder. The script
# ends with the command's exit code, or 77 with the reason on stderr when the
# desktop cannot be made here. KC_WAYLAND_OUTPUT sets the output's size
# (default 1024x768); KC_WAYLAND_NO_PORTALS=1 leaves PipeWire and the portals
# out, for a command that needs neither; KC_WAYLAND_TRAY=1 adds swaybar with
# its tray (a StatusNotifierItem host) at the top of the output.
set -uo pipefail

SKIP=77
OUTPUT_SIZE=${KC_WAYLAND_OUTPUT:-1024x768}
STEPS=100 # tenths of a second each start-up step may take

skip() { echo "wayland-session: $*" >&2; exit "$SKIP"; }

if [ "${1:-}" != "--inside" ]; then
    [ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
    for tool in sway Xwayland grim dbus-run-session dbus-update-activation-environment \
                /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-wlr; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
    done
    runtime=$(mktemp -d /tmp/kc-wayland.XXXXXX) || skip "no runtime folder"
    trap 'rm -rf "$runtime"' EXIT
    chmod 700 "$runtime"
    self=$(readlink -f "$0")
    inside=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime"
            LANG=C.UTF-8 KC_WAYLAND_OUTPUT="$OUTPUT_SIZE")
    # What the caller passes on to the command: names starting with KC_ or QT_,
    # and the sanitizers' options (a sanitizer build's suppressions hold inside too).
    while IFS='=' read -r name _; do
        case "$name" in KC_* | QT_* | ASAN_OPTIONS | LSAN_OPTIONS | UBSAN_OPTIONS) inside+=("$name=${!name}") ;; esac
    done < <(env)
    inside+=(dbus-run-session -- bash "$self" --inside "$@")
    if [ "$(id -u)" -eq 0 ]; then
        command -v setpriv >/dev/null 2>&1 || skip "setpriv is not installed (needed to leave root)"
        chown nobody:nogroup "$runtime"
        setpriv --reuid=nobody --regid=nogroup --clear-groups "${inside[@]}"
    else
        "${inside[@]}"
    fi
    exit $?
fi
shift

# Inside the private session bus, as the unprivileged user.
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
export WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
}
trap cleanup EXIT

cat >"$XDG_RUNTIME_DIR/sway.conf" <<CONF
output HEADLESS-1 resolution $OUTPUT_SIZE
default_border none
xwayland enable
exec echo "\$DISPLAY" > "$XDG_RUNTIME_DIR/display"
CONF
if [ "${KC_WAYLAND_TRAY:-}" = 1 ]; then
    cat >>"$XDG_RUNTIME_DIR/sway.conf" <<CONF
bar {
    position top
    tray_output *
}
CONF
fi
sway -c "$XDG_RUNTIME_DIR/sway.conf" >"$XDG_RUNTIME_DIR/sway.log" 2>&1 &
pids+=($!)
for _ in $(seq "$STEPS"); do
    [ -s "$XDG_RUNTIME_DIR/display" ] && break
    kill -0 "${pids[0]}" 2>/dev/null || break
    sleep 0.1
done
WAYLAND_DISPLAY=$(cd "$XDG_RUNTIME_DIR" && ls -1 | grep -E '^wayland-[0-9]+$' | head -1)
DISPLAY=$(cat "$XDG_RUNTIME_DIR/display" 2>/dev/null)
[ -n "$WAYLAND_DISPLAY" ] || skip "sway did not start: $(tail -3 "$XDG_RUNTIME_DIR/sway.log" | tr '\n' ' ')"
[ -n "$DISPLAY" ] || skip "sway started no Xwayland"
SWAYSOCK=$(ls -1 "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -1)
export WAYLAND_DISPLAY DISPLAY SWAYSOCK
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE

if [ "${KC_WAYLAND_NO_PORTALS:-}" = 1 ]; then
    "$@"
    exit $?
fi

if command -v pipewire >/dev/null 2>&1; then
    pipewire >"$XDG_RUNTIME_DIR/pipewire.log" 2>&1 &
    pids+=($!)
fi
/usr/libexec/xdg-desktop-portal-wlr >"$XDG_RUNTIME_DIR/portal-wlr.log" 2>&1 &
pids+=($!)
if [ -x /usr/libexec/xdg-desktop-portal-gtk ]; then
    /usr/libexec/xdg-desktop-portal-gtk >"$XDG_RUNTIME_DIR/portal-gtk.log" 2>&1 &
    pids+=($!)
fi
/usr/libexec/xdg-desktop-portal >"$XDG_RUNTIME_DIR/portal.log" 2>&1 &
pids+=($!)
for _ in $(seq "$STEPS"); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.portal.Desktop 2>/dev/null |
        grep -q 'boolean true' && break
    sleep 0.1
done
dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.portal.Desktop 2>/dev/null | grep -q 'boolean true' ||
    skip "the desktop portal did not start: $(tail -3 "$XDG_RUNTIME_DIR/portal.log" | tr '\n' ' ')"

"$@"
