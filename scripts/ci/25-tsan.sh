#!/usr/bin/env bash
# The concurrency tests (ctest label "concurrency") under ThreadSanitizer:
# many threads fingerprinting, comparing and releasing each other's blobs.
# Any report fails the stage (TSAN_OPTIONS in the tsan test preset).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$(dirname "$0")/../.."
need_pkgs cmake ninja-build g++ libgtest-dev libsqlite3-dev \
  zlib1g-dev libzstd-dev libbz2-dev liblzma-dev
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target concurrency_tests
ctest --preset tsan -L concurrency --no-tests=error
