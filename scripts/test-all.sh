#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test stage
# in scripts/ci/, in order. Exits non-zero if any stage fails.
set -uo pipefail
cd "$(dirname "$0")/.."
passed=0
failed=0
for stage in scripts/ci/[0-9][0-9]-*.sh; do
  echo "=== ${stage##*/}"
  start=$SECONDS
  if bash "$stage"; then
    passed=$((passed + 1))
    echo "=== ${stage##*/} passed in $((SECONDS - start)) s"
  else
    failed=$((failed + 1))
    echo "=== ${stage##*/} FAILED after $((SECONDS - start)) s"
  fi
done
echo "stages: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
