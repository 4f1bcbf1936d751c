#!/usr/bin/env bash
# Builds the library and the vorn-text tool, then finds the near-duplicates
# in the sample collection (tests/data/corpus/docs: thirty short documents in
# six scripts) and prints their clusters. Extra arguments go to
# "vorn-text dedup", e.g. --threshold 0.6 or --show all.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
need_pkgs cmake ninja-build g++ libgtest-dev
build_preset default >/dev/null || { echo "build failed; run: cmake --build --preset default" >&2; exit 1; }
echo "Near-duplicate clusters in tests/data/corpus/docs:"
build/default/cli/vorn-text dedup --show clusters "$@" tests/data/corpus/docs
