#!/usr/bin/env bash
# Rebuilds components/data/LunarTables.inc from the published Chinese
# calendar (npm package lunar-javascript, pinned in package.json) and from
# components/data/eras.csv. Development time only: the program and CI use the
# checked-in file. Needs node/npm and a configured build folder (for
# compat_base): scripts/gen/lunar/generate.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$here/package.json" "$here/months.js" "$work/"
(cd "$work" && npm install --silent --no-audit --no-fund >/dev/null && node months.js >months.txt)
cmake --build "$build" --target compat_base >/dev/null
c++ -std=c++20 -O2 -I"$root" "$here/fit.cpp" "$root/components/DxCnCalendar.cpp" \
  -L"$build/bin" -lcompat_base -Wl,-rpath,"$build/bin" -o "$work/fit"
"$work/fit" "$work/months.txt" "$root/components/data/eras.csv" "$root/components/data/LunarTables.inc"
