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

# Maven in batch mode with a plain log: Debian's Maven writes colour codes
# even then. Keeps Maven's exit status.
mvn_plain() {
  mvn -B -Dstyle.color=never --no-transfer-progress "$@" 2>&1 | sed -u 's/\x1b\[[0-9;]*m//g'
  return "${PIPESTATUS[0]}"
}
