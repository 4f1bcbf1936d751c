#!/usr/bin/env bash
# Builds the library and fingerprints sample texts through the public C API.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
need_pkgs cmake ninja-build g++ libgtest-dev
build_preset default >/dev/null || { echo "build failed; run: cmake --build --preset default" >&2; exit 1; }
build/default/examples/fingerprint_example "$@"
