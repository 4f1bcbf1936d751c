#!/usr/bin/env bash
# The Java API and its jar: builds the library with its JNI entry points,
# stages it (and the Windows DLL, when a MinGW build left one) where Maven
# bundles it, then runs the JUnit tests on a real JVM and the tests of the
# packaged jar. VORN_JAVA_BUILD_DIR picks another CMake build folder than the
# default preset's.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_pkgs cmake ninja-build g++ libgtest-dev binutils openjdk-17-jdk-headless maven

root=$PWD
build_dir=${VORN_JAVA_BUILD_DIR:-build/default}
cmake --preset default -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target vorn_text -j2
lib="$build_dir/src/libvorn_text.so"
for name in Java_hash_vorn_text_VornText_fingerprintNative Java_hash_vorn_text_VornText_jaccardNative; do
  if ! nm -D --defined-only "$lib" | grep -qw "$name"; then
    echo "$lib lacks $name: was the library configured without JDK headers?" >&2
    exit 1
  fi
done

case "$(uname -m)" in
  x86_64 | amd64) arch=x86_64 ;;
  aarch64 | arm64) arch=aarch64 ;;
  *) arch=$(uname -m) ;;
esac
natives=build/java-natives
rm -rf "$natives"
mkdir -p "$natives/hash/vorn/text/native/Linux/$arch"
# Debug info stays in the build folder; the jar gets the code.
strip --strip-debug -o "$natives/hash/vorn/text/native/Linux/$arch/libvorn_text.so" "$lib"
if [ -f build/mingw/src/vorn_text.dll ]; then
  mkdir -p "$natives/hash/vorn/text/native/Windows/x86_64"
  cp build/mingw/src/vorn_text.dll "$natives/hash/vorn/text/native/Windows/x86_64/vorn_text.dll"
fi
echo "bundling: $(cd "$natives" && find . -type f | sort | tr '\n' ' ')"

cd java
# Not -q: that would hide Surefire's and Failsafe's "Tests run: ..." summaries.
# Debian's Maven writes colour resets even in batch mode; sed keeps the log
# plain.
mvn -B -Dstyle.color=never --no-transfer-progress -Dvorn.natives.dir="$root/$natives" clean verify 2>&1 |
  sed -u 's/\x1b\[[0-9;]*m//g'
