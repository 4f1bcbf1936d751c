#!/usr/bin/env bash
# vorn_text.dll cross-built with MinGW-w64, and the C/C++ suite run against it
# under Wine: headless, in a Wine prefix inside the build directory.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
# The JDK is here for its jni.h only; the Win64 part comes from cmake/win32-jni.
need_pkgs cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  wine64 wine googletest openjdk-17-jdk-headless
build_preset mingw
ctest --preset mingw
