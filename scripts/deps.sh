#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build ccache g++ pkg-config lld
  qt6-base-dev qt6-svg-dev qtkeychain-qt6-dev
  libcurl4-openssl-dev libminizip-dev libssl-dev openssl zlib1g-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libpugixml-dev
  libxss-dev trayer
  openbox xdotool x11-utils # a window manager that minimises, and a taskbar's requests, for the window tests on Xvfb
  libwayland-dev wayland-protocols plasma-wayland-protocols # the compositor's idle notice on wlroots desktops
  liblinphone-dev kamailio # calls: the softphone's SIP stack and the loopback registrar of its tests
  fonts-dejavu-core fonts-wqy-microhei xvfb xauth
  dbus-daemon # a private session bus for the keyring tests
  # a headless Wayland desktop for the end-to-end tests (tests/e2e/wayland-session.sh)
  sway xwayland pipewire xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk grim wtype
  qt6-wayland # Qt's Wayland platform: the tests that run the client natively on that desktop
  clang libclang-rt-dev # the fuzz targets: clang and its libFuzzer and sanitizer runtimes
  clang-format # the formatting check
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

cmd=(apt-get install -y -qq --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run as root: apt-get update && DEBIAN_FRONTEND=noninteractive ${cmd[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
"${cmd[@]}"
