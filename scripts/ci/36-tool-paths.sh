#!/usr/bin/env bash
# The tool's tests (its program tests, the engine's and the tool's unit
# tests) once per vector path of the engine this CPU runs, plain included,
# each forced with VORN_FORCE_TOOL_PATH. The switch is read at run time, so
# the default build serves every path; the list of paths comes from the
# engine's own table, asked the way its dispatch asks.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_pkgs cmake ninja-build g++ libgtest-dev python3 libsqlite3-dev \
  zlib1g-dev libzstd-dev libbz2-dev liblzma-dev
build_preset default >/dev/null
dir=build/default
mapfile -t paths < <("$dir/tests/neardup/list_tool_paths")
echo "vector paths this CPU runs: ${paths[*]}"
for p in "${paths[@]}"; do
  echo "--- the tool's tests forced to $p"
  export VORN_FORCE_TOOL_PATH="$p"
  "$dir/tests/neardup/neardup_tests" --gtest_brief=1 | tail -n 1
  "$dir/tests/cli/cli_unit_tests" --gtest_brief=1 | tail -n 1
  log="$dir/ctest-tool-path-$p.log"
  if ! ctest --preset default -L cli -j2 --output-on-failure >"$log" 2>&1; then
    cat "$log"
    exit 1
  fi
  grep -E 'tests passed|tests failed' "$log"
done
