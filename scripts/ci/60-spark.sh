#!/usr/bin/env bash
# Near-duplicate search on Spark: builds vorn-text, installs the parent and
# Java modules (Maven builds and bundles the library) into the local Maven
# repository, then runs the Spark module's tests in local-cluster mode (two
# executor JVMs), which compare the job's pairs, clusters, removals and counts
# with those of vorn-text dedup on the same collection.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_pkgs cmake ninja-build g++ libgtest-dev binutils openjdk-17-jdk-headless maven libsqlite3-dev \
  zlib1g-dev libzstd-dev libbz2-dev liblzma-dev
export CMAKE_BUILD_PARALLEL_LEVEL=2

root=$PWD
build_dir=build/default
cmake --preset default -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target vorn-text

mvn_plain -q -DskipTests -Dvorn.build.dir="$root/$build_dir" -pl java -am install
cd spark
set +e
mvn_plain -Dvorn.cli="$root/$build_dir/cli/vorn-text" verify |
  grep -E --line-buffered '^\[(ERROR|WARNING)\]|Tests run:|FAIL|BUILD|Exception|^\s+at |^Caused by|^summary'
rc=${PIPESTATUS[0]}
set -e
exit "$rc"
