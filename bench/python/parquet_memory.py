#!/usr/bin/env python3
"""Where vorn_text.dedup_parquet's memory goes: the peak resident memory of
the process (VmHWM) once every row is read, once the search is done, and once
the kept rows are written, with pyarrow's own allocations beside it.

    python bench/python/parquet_memory.py ROWS.parquet [--threads 2] [--text text] [--id id]

ROWS.parquet is, for instance, the rows.parquet bench/python/parquet_dedup.py
leaves in its --work folder. The search and the writing are measured in two
processes (without and with --output), so that each peak is its own.
"""
from __future__ import annotations

import argparse
import os
import subprocess
import sys
import tempfile

CHILD = r"""
import sys, pyarrow as pa, pyarrow.parquet as pq, vorn_text
path, text, id, threads, output = sys.argv[1], sys.argv[2], sys.argv[3] or None, int(sys.argv[4]), sys.argv[5] or None
total = pq.ParquetFile(path).metadata.num_rows

def peak():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) // 1024 for line in f if line.startswith("VmHWM"))

read = []
most = [0]

def progress(rows):
    most[0] = max(most[0], pa.total_allocated_bytes())
    if rows == total:
        read.append(peak())

vorn_text.dedup_parquet(path, text=text, id=id, threads=threads, pairs=False, output=output,
                        overwrite=True, progress=progress)
print(read[0], peak(), most[0] >> 20)
"""


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("parquet")
    p.add_argument("--threads", type=int, default=2)
    p.add_argument("--text", default="text")
    p.add_argument("--id", default="id")
    a = p.parse_args()

    def run(output):
        out = subprocess.run([sys.executable, "-c", CHILD, a.parquet, a.text, a.id or "", str(a.threads),
                              output or ""], check=True, capture_output=True, text=True).stdout
        return [int(x) for x in out.split()]

    with tempfile.TemporaryDirectory() as work:
        read, searched, arrow = run(None)
        _, written, arrow_written = run(os.path.join(work, "kept"))
    print(f"{a.parquet}: peak resident MB once read {read}, once searched {searched},"
          f" once the kept rows are written {written}; pyarrow's allocations at most"
          f" {max(arrow, arrow_written)} MB while reading")


if __name__ == "__main__":
    main()
