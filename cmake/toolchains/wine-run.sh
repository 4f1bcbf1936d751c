#!/bin/sh
# Runs a Windows program under Wine, headless and quietly, in the given prefix,
# with DLL_DIR on the DLL search path.
# Usage: wine-run.sh WINE64 PREFIX DLL_DIR PROGRAM [ARGS...]
# The exit status is the program's, reduced by Wine to its low 8 bits.
set -eu
wine=$1
prefix=$2
dll_dir=$3
shift 3

export WINEPREFIX="$prefix"
export WINEPATH="$dll_dir${WINEPATH:+;$WINEPATH}"
export WINEDEBUG=-all
# No Mono or Gecko install prompts, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY

# The first program to run creates the prefix; parallel test runs wait for it.
if [ ! -f "$prefix/.ready" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -f "$prefix/.ready" ]; then
      "$wine" wineboot.exe --init >/dev/null 2>&1 || true
      touch "$prefix/.ready"
    fi
  ) 9>"$prefix.lock"
fi

exec "$wine" "$@"
