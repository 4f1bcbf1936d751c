#!/usr/bin/env bash
# Every relative link and anchor in the Markdown files resolves.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_pkgs python3
python3 scripts/check-doc-links.py
