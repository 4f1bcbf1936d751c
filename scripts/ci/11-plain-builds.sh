#!/usr/bin/env bash
# The builds of a packager and of a project that bundles the library, without
# the presets: a plain Release build with GCC and with Clang, tests on and
# warnings not turned into errors, must build and pass; and a project that
# adds the source tree with add_subdirectory() and links vorn_text::vorn_text
# must build and run with GoogleTest out of reach. Last, the project's own
# -O3 build of everything with warnings as errors (the benchmark preset), so
# that a warning only optimisation shows is seen before a release.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_pkgs cmake make ninja-build g++ clang-14 libgtest-dev libbenchmark-dev python3 libsqlite3-dev \
  zlib1g-dev libzstd-dev libbz2-dev liblzma-dev

for compiler in gcc:g++ clang-14:clang++-14; do
  cc=${compiler%%:*} cxx=${compiler##*:}
  dir=build/plain-$cc
  echo "== plain Release build with $cxx"
  rm -rf "$dir"
  CC=$cc CXX=$cxx cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$dir" -j2
  ctest --test-dir "$dir" -j2 --output-on-failure
done

echo "== add_subdirectory() consumer without GoogleTest"
dir=build/subdirectory-consumer
rm -rf "$dir"
cmake -S tests/install/subdirectory -B "$dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build "$dir" -j2
"$dir/consumer"

echo "== benchmark preset (Release, warnings as errors)"
cmake --preset bench >/dev/null
cmake --build --preset bench
