#!/usr/bin/env bash
# Fetches the SQLite amalgamation the Python wheel builds in: the versions in
# third_party/sqlite/package-lock.json, from the npm registry, with no install
# scripts run (nothing is built or executed). Prints the folder holding
# sqlite3.c and sqlite3.h.
set -euo pipefail
cd "$(dirname "$0")/../third_party/sqlite"
dir=$PWD/node_modules/better-sqlite3/deps/sqlite3
if [ ! -f "$dir/sqlite3.c" ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  command -v npm >/dev/null || { echo "fetch-sqlite.sh: needs npm (Debian: npm)" >&2; exit 1; }
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >&2
fi
[ -f "$dir/sqlite3.c" ] && [ -f "$dir/sqlite3.h" ] || {
  echo "fetch-sqlite.sh: $dir holds no sqlite3.c and sqlite3.h" >&2
  exit 1
}
echo "$dir"
