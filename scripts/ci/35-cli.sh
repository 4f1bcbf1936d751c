#!/usr/bin/env bash
# The vorn-text tool and the installed packages: its program tests need
# python3, the pkg-config consumer needs pkg-config, so they are installed
# first and the build is configured again to register those tests. Then the
# README's example command runs on the sample collection, and the
# near-duplicate benchmark's harness on a tiny collection (GNU time measures it).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_pkgs cmake ninja-build g++ libgtest-dev python3 pkgconf time libsqlite3-dev \
  zlib1g-dev libzstd-dev libbz2-dev liblzma-dev
build_preset default
ctest --preset default -L 'cli|install' -j2
out=$(mktemp)
bash scripts/run-example.sh | tee "$out"
# The collection holds nine known groups (tests/data/corpus/EXPECTED).
test "$(grep -c '"type":"cluster"' "$out")" -eq 9
# A few thousand documents and no Spark: this checks the harness, not the
# figures (a few hundred take under the hundredth of a second GNU time shows).
bash bench/dedup/run.sh --docs 5000 --no-spark --reps 1 >/dev/null
