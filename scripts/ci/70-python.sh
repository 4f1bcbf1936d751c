#!/usr/bin/env bash
# The Python package: builds its wheel from source the way "pip install
# ./python" does, checks it with auditwheel, installs it into a fresh virtual
# environment and runs its tests there, comparing dedup() with a vorn-text
# program built from the same tree, and type-checks the installed package
# (its annotations and the extension's stubs) with mypy. Versions are pinned by
# python/constraints.txt, build dependencies included.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_pkgs cmake ninja-build g++ libgtest-dev python3 python3-venv python3-dev libsqlite3-dev \
  zlib1g-dev libzstd-dev libbz2-dev liblzma-dev
command -v npm >/dev/null || need_pkgs npm

root=$PWD
export PIP_CONSTRAINT=$root/python/constraints.txt PIP_DISABLE_PIP_VERSION_CHECK=1
cmake --preset default >/dev/null
cmake --build --preset default --target vorn-text -j2

out=build/python
rm -rf "$out"
python3 -m venv "$out/tools"
"$out/tools/bin/pip" install -q auditwheel
# The wheel carries its own SQLite, built from the locked amalgamation.
sqlite=$(scripts/fetch-sqlite.sh)
"$out/tools/bin/pip" wheel -q --no-deps -w "$out/wheel" \
  --config-settings=cmake.define.VORN_SQLITE_AMALGAMATION="$sqlite" ./python
wheel=$(ls "$out"/wheel/vorn_text-*.whl)
"$out/tools/bin/auditwheel" show "$wheel" | tee "$out/auditwheel.txt"
grep -q 'consistent with the' "$out/auditwheel.txt"
# ... and keeps it to itself: no SQLite symbol is exported to other modules.
mkdir -p "$out/unpacked"
"$out/tools/bin/python" -m zipfile -e "$wheel" "$out/unpacked"
if nm -D --defined-only "$out"/unpacked/vorn_text/_core*.so | grep -w 'sqlite3_[a-z0-9_]*'; then
  echo "the extension exports SQLite's symbols" >&2
  exit 1
fi

python3 -m venv "$out/venv"
"$out/venv/bin/pip" install -q "$wheel" pytest pandas mypy pyarrow polars datasets
cd python
VORN_TEXT_CLI=$root/build/default/cli/vorn-text PYTHONDONTWRITEBYTECODE=1 \
  "$root/$out/venv/bin/python" -m pytest -p no:cacheprovider -r s tests
cd "$root/$out"
venv/bin/mypy --no-incremental --cache-dir=/dev/null -p vorn_text
