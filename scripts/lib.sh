# Shared helpers for the build and test scripts.
# shellcheck shell=bash

# Installs Debian packages that are not installed yet (CI runs as root on a
# fresh machine; developers may already have them).
need_pkgs() {
  local missing=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if [ ! -f /tmp/.vorn-apt-updated ]; then
    $sudo apt-get update -qq && touch /tmp/.vorn-apt-updated
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Configures and builds one CMake preset.
build_preset() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1"
}

# Lays out the native libraries where Maven bundles them into the jar:
# stage_natives DIR LIB puts LIB (stripped of debug info, which stays in the
# build folder) under DIR/hash/vorn/text/native/Linux/<arch>/, and the Windows
# DLL beside it when the MinGW build left one.
stage_natives() {
  local dir=$1 lib=$2 arch
  case "$(uname -m)" in
    x86_64 | amd64) arch=x86_64 ;;
    aarch64 | arm64) arch=aarch64 ;;
    *) arch=$(uname -m) ;;
  esac
  rm -rf "$dir"
  mkdir -p "$dir/hash/vorn/text/native/Linux/$arch"
  strip --strip-debug -o "$dir/hash/vorn/text/native/Linux/$arch/libvorn_text.so" "$lib"
  if [ -f build/mingw/src/vorn_text.dll ]; then
    mkdir -p "$dir/hash/vorn/text/native/Windows/x86_64"
    cp build/mingw/src/vorn_text.dll "$dir/hash/vorn/text/native/Windows/x86_64/vorn_text.dll"
  fi
  echo "bundling: $(cd "$dir" && find . -type f | sort | tr '\n' ' ')"
}

# Maven in batch mode with a plain log: Debian's Maven writes colour codes
# even then. Keeps Maven's exit status.
mvn_plain() {
  mvn -B -Dstyle.color=never --no-transfer-progress "$@" 2>&1 | sed -u 's/\x1b\[[0-9;]*m//g'
  return "${PIPESTATUS[0]}"
}
