#!/usr/bin/env bash
# Builds the vorn-text tool (and the library under it, nothing else), then
# finds the near-duplicates in the sample collection (tests/data/corpus/docs:
# thirty short documents in six scripts) and prints their clusters. Extra
# arguments go to "vorn-text dedup", e.g. --threshold 0.6 or --show all.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

step() { echo "[run-example] $*" >&2; }

step "checking the packages the build needs (cmake, ninja, g++, SQLite, compression libraries)"
need_pkgs cmake ninja-build g++ libsqlite3-dev \
  zlib1g-dev libzstd-dev libbz2-dev liblzma-dev
step "configuring build/tool (Release, the tool alone)"
cmake --preset tool >/dev/null
step "building vorn-text and the library (about 40 s on two idle cores the first time)"
# Ninja's [done/total] lines, a few of them, so that a long first build shows
# it is moving without flooding the terminal.
if ! cmake --build --preset tool 2>&1 |
    awk -F'[][/]' '/^\[[0-9]+\/[0-9]+\]/ { n = $2; t = $3; if (n == t || n % 15 == 0) printf "[run-example]   %d of %d steps\n", n, t > "/dev/stderr"; next } { print > "/dev/stderr" }'; then
  echo "[run-example] build failed; run: cmake --build --preset tool" >&2
  exit 1
fi
tool=build/tool/cli/vorn-text
step "near-duplicate clusters in tests/data/corpus/docs:"
"$tool" dedup --show clusters "$@" tests/data/corpus/docs
step "the tool is $PWD/$tool; to call it as vorn-text, as the README does:"
step "  export PATH=\"$PWD/build/tool/cli:\$PATH\""
step "or install it with the library: cmake --install build/tool --prefix ~/.local"
