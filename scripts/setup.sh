#!/usr/bin/env bash
# Installs the Debian packages Vistamon needs to build, run and test.
# Safe to run again: packages already installed are skipped.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-multimedia-dev libgl-dev
  libavcodec-dev libavformat-dev libswscale-dev libswresample-dev libavutil-dev
  libsqlite3-dev libcurl4-openssl-dev libpugixml-dev
  libjpeg-dev libpng-dev zlib1g-dev libzip-dev libopencc-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev
  xvfb xauth fonts-wqy-zenhei fonts-dejavu-core
  # driving the program under a virtual display and taking screenshots of it
  # (xdotool, import -window root)
  imagemagick xdotool
  python3-aiosmtpd openssl dbus-daemon
  # taskset, which scripts/busy-tests.sh pins the tests to one processor with
  util-linux
)
# Fuzzing (fuzz/README.md) needs clang and its libFuzzer runtime: `setup.sh --fuzz`.
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
