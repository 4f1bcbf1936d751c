#!/usr/bin/env bash
# The C/C++ suite in the release build.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_pkgs cmake ninja-build g++ libgtest-dev openjdk-17-jdk-headless libsqlite3-dev \
  zlib1g-dev libzstd-dev libbz2-dev liblzma-dev
build_preset default
ctest --preset default -j2
