#!/usr/bin/env bash
# The core suite once per MinHash kernel this CPU supports, with min_pass
# forced to that kernel on every call (a test-only build switch). One build
# directory serves every kernel: switching recompiles only the dispatcher.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_pkgs cmake ninja-build g++ libgtest-dev libsqlite3-dev

flags=$(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null || true)
has() { [[ " $flags " == *" $1 "* ]]; }
kernels=(scalar)
has avx2 && kernels+=(avx2)
has avx512f && has avx512dq && has avx512vl && kernels+=(avx512)
echo "kernels supported here: ${kernels[*]}"

dir=build/kernels
for k in "${kernels[@]}"; do
  echo "--- min_pass forced to $k"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_FORCE_KERNEL="$k" >/dev/null
  cmake --build "$dir" --target core_tests kernel_tests -j2 | tail -n 1
  VORN_EXPECT_KERNEL="$k" "$dir/tests/core_tests" --gtest_brief=1
  VORN_EXPECT_KERNEL="$k" "$dir/tests/kernels/kernel_tests" --gtest_brief=1
done
