#!/usr/bin/env bash
# The index benchmark (bench/index/peers.py): vorn-text index against
# datasketch MinHashLSH in memory and with Redis storage, in one run. Installs
# Debian's redis-server and a virtual environment with datasketch and the
# Redis client under build/index-bench; the benchmark starts and stops its
# own Redis server on 127.0.0.1. Arguments go to the benchmark
# (--docs N, --queries N, --redis-docs N).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_pkgs cmake ninja-build g++ libsqlite3-dev python3 python3-venv redis-server \
  zlib1g-dev libzstd-dev libbz2-dev liblzma-dev
cmake --preset default >/dev/null
cmake --build --preset default --target vorn-text >/dev/null
venv=build/index-bench
if [ ! -x "$venv/bin/python" ]; then
  python3 -m venv "$venv"
  "$venv/bin/pip" install -q --disable-pip-version-check datasketch==2.0.0 redis==8.2.0 numpy
fi
exec "$venv/bin/python" bench/index/peers.py --cli build/default/cli/vorn-text "$@"
