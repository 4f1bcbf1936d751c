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

natives=build/java-natives
stage_natives "$natives" "$lib"

cd java
# Not -q: that would hide Surefire's and Failsafe's "Tests run: ..." summaries.
# As root, the tests of hostile temporary folders act as a second user too.
mvn_plain -Dvorn.natives.dir="$root/$natives" -Dvorn.test.second.uid=required clean verify
