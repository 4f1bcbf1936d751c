#!/usr/bin/env python3
"""CPU seconds of vorn_text.dedup_parquet on one thread by the batch size it
reads with, rounds interleaved, best round kept.

    python bench/python/parquet_batches.py FILE [--rounds 10] [--sizes 1024,2048,4096,8192]

FILE: a Parquet file with a "text" column, such as the one peers.py leaves in
its --work folder. Process CPU seconds count pyarrow's reading, the
fingerprints and the search, so the figures hold on a busy machine better
than wall seconds do.
"""
from __future__ import annotations

import argparse
import os
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # no BLAS threads spinning on the clock

import vorn_text  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("file")
    p.add_argument("--rounds", type=int, default=10)
    p.add_argument("--sizes", default="1024,2048,4096,8192")
    a = p.parse_args()
    sizes = [int(s) for s in a.sizes.split(",")]
    best = {s: float("inf") for s in sizes}
    print(f"load before {os.getloadavg()[0]:.2f}")
    for _ in range(a.rounds):
        for s in sizes:
            cpu = time.process_time()
            vorn_text.dedup_parquet(a.file, threads=1, pairs=False, batch_size=s)
            best[s] = min(best[s], time.process_time() - cpu)
    print("| batch_size | CPU s |")
    print("|---|---|")
    for s in sizes:
        print(f"| {s:,} | {best[s]:.3f} |")
    print(f"load after {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
