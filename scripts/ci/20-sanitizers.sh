#!/usr/bin/env bash
# The whole C/C++ suite again under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer, death tests included.
#
# The asan test preset sends every sanitizer report to
# build/asan/sanitizer-report.<pid> rather than to the test's stderr: death
# tests match the library's own message at the start of stderr, and ASan
# would otherwise put a warning in front of it. Reports from death-test
# children land there too, so after the run every report file is read and any
# report fails the stage, whether or not a test noticed it.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$(dirname "$0")/../.."
need_pkgs cmake ninja-build g++ libgtest-dev libsqlite3-dev \
  zlib1g-dev libzstd-dev libbz2-dev liblzma-dev
build_preset asan
rm -f build/asan/sanitizer-report.*
status=0
ctest --preset asan -j2 --no-tests=error || status=$?

# The only line allowed is ASan's note on the deliberately impossible request
# of the allocation-failure death test, which the library then reports itself.
allowed='^(==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes)?$'
shopt -s nullglob
for report in build/asan/sanitizer-report.*; do
  if grep -qvE "$allowed" "$report"; then
    echo "--- sanitizer report ${report}:"
    cat "$report"
    status=1
  fi
done
exit "$status"
