#!/usr/bin/env bash
# The Java API and its jar: Maven builds the library with its JNI entry points
# (scripts/build-natives.sh, in the CMake build folder given), bundles it, runs
# the JUnit tests on a real JVM and the tests of the packaged jar, then checks
# that a later build carries only what it built. VORN_JAVA_BUILD_DIR picks
# another CMake build folder than the default preset's.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_pkgs cmake ninja-build g++ libgtest-dev binutils openjdk-17-jdk-headless maven util-linux unzip libsqlite3-dev \
  zlib1g-dev libzstd-dev libbz2-dev liblzma-dev
export CMAKE_BUILD_PARALLEL_LEVEL=2

root=$PWD
build_dir=${VORN_JAVA_BUILD_DIR:-build/default}
cmake --preset default -B "$build_dir" >/dev/null

cd java
# Not -q: that would hide Surefire's and Failsafe's "Tests run: ..." summaries.
# As root, the tests of hostile temporary folders act as a second user too.
mvn_plain -Dvorn.build.dir="$root/$build_dir" -Dvorn.test.second.uid=required clean verify

# A library an earlier build left behind never rides along in a later jar.
stale=target/classes/hash/vorn/text/native/Windows/x86_64/vorn_text.dll
mkdir -p "$(dirname "$stale")"
echo stale >"$stale"
mvn_plain -q -o -DskipTests -Dvorn.build.dir="$root/$build_dir" package
jar=target/vorn-text-$(cat "$root/VERSION").jar
# The jar is named by the VERSION file and says the same version inside.
unzip -p "$jar" hash/vorn/text/version.properties | grep -qx "version=$(cat "$root/VERSION")" || {
  echo "$jar: version.properties disagrees with VERSION" >&2
  exit 1
}
natives=$(jar tf "$jar" | grep '^hash/vorn/text/native/.*[^/]$' | grep -v '/platforms.txt$')
if ! [[ $natives =~ ^hash/vorn/text/native/Linux/[a-z0-9_]+/libvorn_text\.so$ ]]; then
  echo "the jar carries other natives than the one this build made:" >&2
  echo "$natives" >&2
  exit 1
fi
