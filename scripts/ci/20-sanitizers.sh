#!/usr/bin/env bash
# The whole C/C++ suite again under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
build_preset asan
ctest --preset asan -j2
