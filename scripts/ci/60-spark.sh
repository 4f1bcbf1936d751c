#!/usr/bin/env bash
# Near-duplicate search on Spark: builds the library and vorn-text, installs
# the Java module (with the library bundled) into the local Maven repository,
# then runs the Spark module's tests in local mode, which compare the job's
# pairs with those of vorn-text dedup on the same collection.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_pkgs cmake ninja-build g++ libgtest-dev binutils openjdk-17-jdk-headless maven libsqlite3-dev

root=$PWD
build_dir=build/default
cmake --preset default -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target vorn_text vorn-text -j2

# The Windows stage, run before this one, leaves the DLL for Windows executors.
natives=build/spark-natives
stage_natives "$natives" "$build_dir/src/libvorn_text.so"

(cd java && mvn_plain -q -DskipTests -Dvorn.natives.dir="$root/$natives" install)
cd spark
set +e
mvn_plain -Dvorn.cli="$root/$build_dir/cli/vorn-text" verify |
  grep -E --line-buffered '^\[(ERROR|WARNING)\]|Tests run:|FAIL|BUILD|Exception|^\s+at |^Caused by|^summary'
rc=${PIPESTATUS[0]}
set -e
exit "$rc"
