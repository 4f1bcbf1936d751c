#!/usr/bin/env bash
# The dedup report in a real browser: headless Chromium opens the pages of
# the sample collection, of hostile texts and of a generated collection and
# the test reads what it rendered. Screenshots stay in build/default/report/.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_pkgs cmake ninja-build g++ libgtest-dev python3 libsqlite3-dev chromium
build_preset default
VORN_REQUIRE_BROWSER=1 ctest --preset default -L report --output-on-failure
ls -l build/default/report/
