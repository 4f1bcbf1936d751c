#!/usr/bin/env bash
# vorn_text.dll cross-built with MinGW-w64, and the C/C++ suite run against it
# under Wine: headless, in a Wine prefix inside the build directory. Then the
# blob vectors and kernel tests once per kernel the Windows build runs under
# Wine (as the DLL's own dispatch sees it), with every call forced to it.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
# The JDK is here for its jni.h only; the Win64 part comes from cmake/win32-jni.
need_pkgs cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  wine64 wine googletest openjdk-17-jdk-headless
build_preset mingw
# The test runs keep one Wine server per prefix up between programs; stop them
# when done.
stop_wine() {
  for p in build/mingw/wine-prefix build/mingw-kernels/wine-prefix; do
    [ -d "$p" ] && WINEPREFIX="$PWD/$p" wineserver -k 2>/dev/null || true
  done
}
trap stop_wine EXIT
ctest --preset mingw

run() { sh cmake/toolchains/wine-run.sh "$(command -v wine64 || echo /usr/lib/wine/wine64)" \
  "$PWD/build/mingw/wine-prefix" "$1" "${@:2}"; }
mapfile -t kernels < <(run build/mingw/src build/mingw/tests/kernels/list_kernels.exe | tr -d '\r')
echo "kernels the Windows build runs here: ${kernels[*]}"

dir=build/mingw-kernels
for k in "${kernels[@]}"; do
  echo "--- every call forced to $k, under Wine"
  cmake --preset mingw -B "$dir" -DVORN_FORCE_KERNEL="$k" >/dev/null
  cmake --build "$dir" --target kernel_tests blob_vectors_tests -j2 | tail -n 1
  VORN_EXPECT_KERNEL=$k run "$dir/src" "$dir/tests/kernels/kernel_tests.exe" --gtest_brief=1
  run "$dir/src" "$dir/tests/windows/blob_vectors_tests.exe" --gtest_brief=1
done
