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

server="${wine%/*}/wineserver"
[ -x "$server" ] || server=$(command -v wineserver || echo wineserver)

# A server started by a program lingers only three seconds after its last
# client, and a program that connects while it is shutting down dies with
# "recvmsg: Connection reset by peer". So one server is kept up for a minute of
# idleness, which takes parallel test runs out of that window. Wine's own
# services start with the first program and live as long as the server: they
# are started here with nothing open, or they would hold a test's output pipe
# (and ctest's test discovery) for that minute, or this script's lock.
# The first program to run also creates the prefix; parallel runs wait for it.
mkdir -p "$prefix"
(
  flock 9
  if [ ! -f "$prefix/.ready" ]; then
    "$wine" wineboot.exe --init >/dev/null 2>&1 </dev/null 9>&- || true
    "$server" -w >/dev/null 2>&1 9>&- || true
    touch "$prefix/.ready"
  fi
  if "$server" -p60 >/dev/null 2>&1 </dev/null 9>&-; then
    "$wine" cmd.exe /c exit >/dev/null 2>&1 </dev/null 9>&- || true
  fi
) 9>"$prefix.lock"

exec "$wine" "$@"
