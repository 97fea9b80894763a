#!/usr/bin/env bash
# Installs what the build needs, builds the program and starts it on its defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j "$(nproc)"
bin="$BUILD_DIR/bin"
if [ -x "$bin/devemu" ]; then
  echo "run: starting the device emulator (devemu) on loopback"
  exec "$bin/devemu" "$@"
fi
echo "run: nothing to start yet"
