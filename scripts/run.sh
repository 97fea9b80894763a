#!/usr/bin/env bash
# Installs what the build needs, builds the program and what it runs with
# (its libraries and stand-ins, the device emulator, skins, language files
# and alarm sounds; no tests: scripts/test.sh builds those in build/) in a
# tree of its own, build-run/, then starts the device emulator and the
# program against it on a demo home folder, so that live cameras show at
# once. With VISTAMON_HOME set the program uses that home as it stands.
# Arguments pass through to the program. The emulator stops when the
# program ends.
#
# Every address and port of the demo can be set from the environment (see
# scripts/demo-home.sh: HIK_BASE, HX_BASE, DEVICE_PORT, DIRECTORY_PORT,
# DISCOVERY_PORT), so that two people can run it on one machine; JOBS sets
# the build's job count (default: the processors there are); BUILD_DIR the
# build tree (default build-run).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); the program needs one" >&2
  exit 1
fi

# The demo devices and the demo home (make_demo_home, ensure_demo_home),
# their addresses checked before anything is built or started.
source scripts/demo-home.sh
demo_check_settings || exit 2
JOBS=${JOBS:-$(nproc)}
if ! [[ $JOBS =~ ^[0-9]+$ ]] || ((10#$JOBS < 1)); then
  echo "run: JOBS=$JOBS is no job count (a whole number from 1)" >&2
  exit 2
fi

bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build-run}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTAMON_TESTS=OFF -DVISTAMON_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$JOBS"
bin="$(cd "$BUILD_DIR/bin" && pwd)"

if [ -n "${VISTAMON_HOME:-}" ]; then
  echo "run: using the home folder $VISTAMON_HOME as it stands"
else
  export VISTAMON_HOME="$bin/../demo-home"
  ensure_demo_home "$VISTAMON_HOME"
fi
export VISTAMON_IOTC_DIRECTORY="127.0.0.1:$DIRECTORY_PORT"
export VISTAMON_SADP_ADDRESS="127.0.0.1:$DISCOVERY_PORT"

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
start_emulator hik --family hik --devices 2 --base "$HIK_BASE" --port "$DEVICE_PORT" --channels 4 --password "$PASSWORD" \
  --name HIK --p2p 2 --p2p-uids "$(IFS=,; echo "${P2P_UIDS[*]}")" --p2p-password "$PASSWORD" \
  --directory "$DIRECTORY_PORT" --discovery "$DISCOVERY_PORT"
start_emulator hx --family hx --devices 2 --base "$HX_BASE" --port "$DEVICE_PORT" --channels 2 --password "$PASSWORD" \
  --name HX --discovery 0
sleep 1
for pid in "${emulators[@]}"; do
  kill -0 "$pid" 2>/dev/null || { echo "run: the device emulator did not start" >&2; exit 1; }
done

echo "run: starting vistamon (home $VISTAMON_HOME)"
status=0
"$bin/vistamon" "$@" || status=$?
exit "$status"
