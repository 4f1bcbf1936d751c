#!/usr/bin/env bash
# Builds the native libraries a jar is to carry and lays them out where the
# jar keeps them, hash/vorn/text/native/<OS>/<arch>/<file> under CLASSES.
# Maven runs it while it builds the jar (java/pom.xml), so a jar holds exactly
# the libraries named for this build, each just built (or found up to date) by
# CMake in this run; whatever an earlier build left under CLASSES goes first.
#
#   build-natives.sh CLASSES BUILD_DIR NAMES
#
# NAMES is a comma-separated list of
#   host     this machine's library, built in BUILD_DIR (configured with the
#            default preset, without the test suite, if it is not configured)
#   windows  vorn_text.dll for Windows x86-64, cross-built with the mingw
#            preset in build/mingw
#   aarch64  libvorn_text.so for Linux on 64-bit ARM, cross-built with the
#            aarch64 preset in build/aarch64 (g++-aarch64-linux-gnu; the
#            Debian arm64 root it needs is unpacked by
#            scripts/aarch64-sysroot.sh)
# CMAKE_BUILD_PARALLEL_LEVEL limits the build's jobs.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: build-natives.sh CLASSES BUILD_DIR NAMES" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
classes=$1
build_dir=$2
names=$3
native="$classes/hash/vorn/text/native"
rm -rf "$native"

fail() {
  echo "build-natives: $*" >&2
  exit 1
}

host_arch() {
  case "$(uname -m)" in
    x86_64 | amd64) echo x86_64 ;;
    aarch64 | arm64) echo aarch64 ;;
    *) uname -m ;;
  esac
}

# The JNI entry points are only there when CMake found the JDK's headers.
check_jni() {
  local lib=$1 name
  for name in Java_hash_vorn_text_VornText_fingerprintNative Java_hash_vorn_text_VornText_jaccardNative; do
    nm -D --defined-only "$lib" | grep -qw "$name" ||
      fail "$lib lacks $name: was it configured without the JDK's headers?"
  done
}

built=()
for name in ${names//,/ }; do
  case $name in
    host)
      [ "$(uname -s)" = Linux ] || fail "host: only Linux builds are laid out here, not $(uname -s)"
      if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        (cd "$root" && cmake --preset default -B "$build_dir" -DVORN_BUILD_TESTS=OFF -DVORN_CLI_DECOMPRESS=OFF >/dev/null)
      fi
      # A build folder of another checkout would bring that checkout's library.
      source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build_dir/CMakeCache.txt")
      [ "$(cd "$source_dir" 2>/dev/null && pwd -P)" = "$(cd "$root" && pwd -P)" ] ||
        fail "host: $build_dir builds the sources in '$source_dir', not those in $root"
      cmake --build "$build_dir" --target vorn_text
      lib="$build_dir/src/libvorn_text.so"
      [ -f "$lib" ] || fail "host: the build in $build_dir produced no $lib"
      check_jni "$lib"
      dest="$native/Linux/$(host_arch)"
      mkdir -p "$dest"
      # Debug info stays in the build folder.
      strip --strip-debug -o "$dest/libvorn_text.so" "$lib"
      ;;
    windows)
      (cd "$root" && cmake --preset mingw >/dev/null && cmake --build --preset mingw --target vorn_text)
      dll="$root/build/mingw/src/vorn_text.dll"
      [ -f "$dll" ] || fail "windows: the mingw build produced no $dll"
      dest="$native/Windows/x86_64"
      mkdir -p "$dest"
      cp "$dll" "$dest/vorn_text.dll"
      ;;
    aarch64)
      command -v aarch64-linux-gnu-g++ >/dev/null ||
        fail "aarch64: no aarch64-linux-gnu-g++ (Debian: g++-aarch64-linux-gnu)"
      bash "$root/scripts/aarch64-sysroot.sh" "$root/build/aarch64-root"
      (cd "$root" && cmake --preset aarch64 >/dev/null && cmake --build --preset aarch64 --target vorn_text)
      lib="$root/build/aarch64/src/libvorn_text.so"
      [ -f "$lib" ] || fail "aarch64: the aarch64 build produced no $lib"
      readelf -h "$lib" | grep -q 'Machine: *AArch64' || fail "aarch64: $lib is not an AArch64 library"
      check_jni "$lib"
      dest="$native/Linux/aarch64"
      [ -e "$dest" ] && fail "aarch64: the host library already fills $dest"
      mkdir -p "$dest"
      aarch64-linux-gnu-strip --strip-debug -o "$dest/libvorn_text.so" "$lib"
      ;;
    *) fail "unknown native '$name' (known: host, windows, aarch64)" ;;
  esac
  built+=("$name")
done
[ ${#built[@]} -gt 0 ] || fail "no native named: a jar without a library cannot load one"
# The loader names what the jar carries when none of it fits the JVM.
(cd "$native" && find . -mindepth 2 -maxdepth 2 -type d | sed 's|^\./||' | sort) >"$native/platforms.txt"
echo "bundling: $(cd "$classes" && find hash/vorn/text/native -type f | sort | tr '\n' ' ')"
