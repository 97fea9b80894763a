#!/usr/bin/env bash
# check_instrumented.sh BUILD_DIR MAP...
# In the sanitizer tree every unit of the project that a test program links
# must carry AddressSanitizer's calls: the linker keeps one copy of each
# function defined in a header (inline functions, members defined in class
# bodies, templates), from whichever unit it met first, so one unit built
# without them runs the program's own code unchecked. Each MAP is the GNU ld
# map of one test program (-Wl,-Map). Every object, archive member and shared
# library of the build tree it loaded must refer to __asan_init, as every
# instrumented unit does; the check fails naming each one that does not and
# the header-defined functions the program kept from it. Inputs from outside
# the build tree (the system's libraries, GoogleTest) are not the project's.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR MAP..." >&2
  exit 2
fi
build=$(cd "$1" && pwd -P)
shift

declare -A verdict   # input path -> ok | bad | a list of bad archive members
bad_programs=0
checked=0

# instrumented FILE [dynamic]: whether FILE (an object or a shared library)
# refers to the sanitizer's initialisation.
instrumented() {
  local syms
  if [ "${2:-}" = dynamic ]; then
    syms=$(nm -D --undefined-only "$1" 2>/dev/null) || return 1
  else
    syms=$(nm --undefined-only "$1" 2>/dev/null) || return 1
  fi
  grep -q ' __asan_init$' <<<"$syms"
}

# bad_members ARCHIVE: the members of ARCHIVE without the sanitizer's calls.
bad_members() {
  local all good
  all=$(ar t "$1" | sort -u)
  good=$(nm -A --undefined-only "$1" 2>/dev/null | grep ' __asan_init$' \
    | sed -E 's/^[^:]*:([^:]*):.*/\1/' | sort -u)
  comm -23 <(echo "$all") <(echo "$good")
}

# kept_functions MAP FILE...: the functions of header-defined (COMDAT)
# sections the program kept from the given inputs, by their symbols.
kept_functions() {
  local map=$1
  shift
  awk -v files="$(printf '%s\n' "$@")" '
    BEGIN { n = split(files, f, "\n"); for (i = 1; i <= n; i++) if (f[i] != "") want[f[i]] = 1 }
    /^Linker script and memory map/ { on = 1; next }
    !on { next }
    # An input section: its name, then (on the same line or the next) its
    # address, size and file.
    /^ \.text\./ {
      name = $1
      if (NF >= 4) { file = $4 } else { getline; file = $3 }
      if (file in want) {
        sub(/^\.text\.((unlikely|hot|startup|exit)\.)?/, "", name)
        if (name ~ /^_Z/) print name
      }
    }' "$map" | sort -u
}

# weak_symbols FILE...: the weak (header-defined) symbols the given objects,
# archives and shared libraries define.
weak_symbols() {
  local f
  for f in "$@"; do
    case "$f" in
      *.so | *.so.*) nm -D --defined-only "$f" 2>/dev/null ;;
      *) nm --defined-only "$f" 2>/dev/null ;;
    esac
  done | awk 'NF >= 2 && $(NF-1) ~ /^[WV]$/ { print $NF }' | sort -u
}

for map in "$@"; do
  program=$(basename "$map" .map)
  if [ ! -s "$map" ]; then
    echo "$program: no link map at $map" >&2
    bad_programs=$((bad_programs + 1))
    continue
  fi
  failed=()
  good=()
  inputs=0
  while read -r path; do
    # Only the build tree's own inputs (the linker runs in its top folder).
    case "$path" in
      "$build"/*) abs=$path ;;
      /* | ../*) continue ;;
      *) abs=$build/$path ;;
    esac
    # (not the linker's own entries, such as "linker stubs")
    [ -f "$abs" ] || continue
    inputs=$((inputs + 1))
    if [ -z "${verdict[$abs]+x}" ]; then
      case "$abs" in
        *.a)
          members=$(bad_members "$abs")
          verdict[$abs]=${members:-ok}
          ;;
        *.so | *.so.*)
          if instrumented "$abs" dynamic; then verdict[$abs]=ok; else verdict[$abs]=bad; fi
          ;;
        *)
          if instrumented "$abs"; then verdict[$abs]=ok; else verdict[$abs]=bad; fi
          ;;
      esac
    fi
    case "${verdict[$abs]}" in
      ok) good+=("$abs") ;;
      bad) failed+=("$path") ;;
      *) while read -r m; do failed+=("$path($m)"); done <<<"${verdict[$abs]}" ;;
    esac
  done < <(sed -n 's/^LOAD //p' "$map")
  checked=$((checked + 1))
  if [ "$inputs" = 0 ]; then
    echo "$program: its link map names no input of the build tree ($map)" >&2
    bad_programs=$((bad_programs + 1))
    continue
  fi
  if [ ${#failed[@]} -gt 0 ]; then
    bad_programs=$((bad_programs + 1))
    kept=$(kept_functions "$map" "${failed[@]}")
    # The ones the program's own instrumented units define too: the linker
    # chose the unchecked copy.
    twins=$(comm -12 <(echo "$kept") <(weak_symbols "${good[@]}"))
    count=$(grep -c . <<<"$kept" || true)
    ntwins=$(grep -c . <<<"$twins" || true)
    echo "$program: ${#failed[@]} of its $inputs inputs of the build tree are not instrumented:"
    printf '  %s\n' "${failed[@]}"
    echo "  it runs $count functions defined in headers from them unchecked," \
      "$ntwins of which its instrumented units define too:"
    { echo "$twins"; comm -23 <(echo "$kept") <(echo "$twins"); } | grep . \
      | sed -n 1,20p | c++filt | sed 's/^/    /'
    if [ "$count" -gt 20 ]; then echo "    ... and $((count - 20)) more"; fi
  fi
done

if [ "$bad_programs" -gt 0 ]; then
  echo "$bad_programs of $# test programs link code without the sanitizer's calls" >&2
  exit 1
fi
echo "all $checked test programs: every input of the build tree is instrumented"
