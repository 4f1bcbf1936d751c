#!/usr/bin/env bash
# The whole C/C++ suite once per MinHash kernel this CPU runs, with every call
# forced to that kernel (a test-only build switch). The list of kernels comes
# from the library's own kernel table, asked the way dispatch asks. One build
# directory serves every kernel: switching recompiles only the dispatcher.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_pkgs cmake ninja-build g++ libgtest-dev libsqlite3-dev openjdk-17-jdk-headless \
  zlib1g-dev libzstd-dev libbz2-dev liblzma-dev

dir=build/kernels
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DVORN_FORCE_KERNEL= >/dev/null
cmake --build "$dir" --target list_kernels kernel_tests -j2 | tail -n 1
mapfile -t kernels < <("$dir/tests/kernels/list_kernels")
echo "kernels this CPU runs: ${kernels[*]}"

# Dispatch without forcing, with glibc told to hide features: it must fall
# back along the table (the test derives its expectation from the table).
for hide in -AVX512F -AVX512F,-AVX2; do
  echo "--- dispatch with glibc.cpu.hwcaps=$hide"
  GLIBC_TUNABLES="glibc.cpu.hwcaps=$hide" "$dir/tests/kernels/kernel_tests" --gtest_brief=1 \
    --gtest_filter='Dispatch.*'
done

for k in "${kernels[@]}"; do
  echo "--- every call forced to $k"
  cmake -S . -B "$dir" -DVORN_FORCE_KERNEL="$k" >/dev/null
  cmake --build "$dir" -j2 | tail -n 1
  log="$dir/ctest-$k.log"
  if ! VORN_EXPECT_KERNEL="$k" ctest --test-dir "$dir" -j2 --output-on-failure >"$log" 2>&1; then
    cat "$log"
    exit 1
  fi
  grep -E 'tests passed|tests failed' "$log"
done
