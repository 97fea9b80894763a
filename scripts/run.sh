#!/usr/bin/env bash
# Installs what the build needs, builds the program and what it runs with
# (its libraries and stand-ins, the device emulator, skins, language files
# and alarm sounds; no tests: scripts/test.sh builds those in build/) in a
# tree of its own, build-run/, then starts the device emulator and the
# program against it on a demo home folder, so that live cameras show at
# once. With VISTAMON_HOME set the program uses that home as it stands.
# Arguments pass through to the program. The emulator stops when the
# program ends.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); the program needs one" >&2
  exit 1
fi

bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build-run}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTAMON_TESTS=OFF -DVISTAMON_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)"
bin="$(cd "$BUILD_DIR/bin" && pwd)"

# The demo devices and the demo home (make_demo_home, ensure_demo_home).
source scripts/demo-home.sh

if [ -n "${VISTAMON_HOME:-}" ]; then
  echo "run: using the home folder $VISTAMON_HOME as it stands"
else
  export VISTAMON_HOME="$bin/../demo-home"
  ensure_demo_home "$VISTAMON_HOME"
fi
export VISTAMON_IOTC_DIRECTORY="127.0.0.1:$DIRECTORY_PORT"

emulators=()
stop_emulators() {
  for pid in "${emulators[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${emulators[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_emulators EXIT INT TERM

# The emulators run until stopped. Each reads its commands (alarms, dropped
# connections: see the README) from a named pipe beside the build folder, so
# that alarms can be raised while the program runs, for example
#   echo "alarm 1 input 0" > build-run/devemu-hik.cmd
start_emulator() {
  local pipe="$bin/../devemu-$1.cmd"
  shift
  rm -f "$pipe"
  mkfifo "$pipe"
  # Opened for reading and writing, the pipe never ends when a writer goes.
  "$bin/devemu" "$@" <>"$pipe" &
  emulators+=($!)
}
echo "run: starting the device emulator on loopback"
start_emulator hik --family hik --devices 2 --base "$HIK_BASE" --port 8000 --channels 4 --password "$PASSWORD" \
  --name HIK --p2p 2 --p2p-uids "$(IFS=,; echo "${P2P_UIDS[*]}")" --p2p-password "$PASSWORD" \
  --directory "$DIRECTORY_PORT"
start_emulator hx --family hx --devices 2 --base "$HX_BASE" --port 8000 --channels 2 --password "$PASSWORD" \
  --name HX --discovery 0
sleep 1
for pid in "${emulators[@]}"; do
  kill -0 "$pid" 2>/dev/null || { echo "run: the device emulator did not start" >&2; exit 1; }
done

echo "run: starting vistamon (home $VISTAMON_HOME)"
status=0
"$bin/vistamon" "$@" || status=$?
exit "$status"
