#!/usr/bin/env python3
"""vorn_text.signatures of a pyarrow column beside the C library on the same
bytes, and two threads beside one, measured in one run.

    python bench/python/arrow_signatures.py [--lib LIBRARY] \
        [--docs 100000] [--rounds 5] [--work DIR] [--reuse] [--marks]

The texts: --docs mail-sized messages (bench/dedup/mailbox.py, about 3.5 KB
each), as one pyarrow string array in memory and as a file of the same bytes
separated by NUL, which bench/dedup/inmemory.c fingerprints in a loop on one
thread: the library alone, with nothing of Python. It is built here against
the libvorn_text.so.1 the installed package loads (the same build of the
library the extension calls), or --lib (a library file, or a folder holding
libvorn_text.so, such as build/default/src). Rounds are interleaved and each side's best
round kept (--reuse reads the texts back from the file a previous run left
in --work). One thread is compared in CPU seconds (the machine may be busy;
inmemory.c counts its loop only, vorn_text the whole call); two threads
beside one in wall seconds, which is what threads gain, with the load shown.
--marks prints each call's span on CLOCK_MONOTONIC, for cutting a profile
taken with `perf record -k CLOCK_MONOTONIC` into calls (`perf report --time`).
"""
from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from peers import mail_texts  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--lib", default=None, help="the library to time (default: the package's)")
    p.add_argument("--docs", type=int, default=100000)
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--work", default=None)
    p.add_argument("--reuse", action="store_true")
    p.add_argument("--marks", action="store_true")
    a = p.parse_args()
    import numpy as np
    import pyarrow as pa

    import vorn_text

    root = os.path.join(HERE, "..", "..")
    work = a.work or tempfile.mkdtemp(prefix="vorn-arrow-sigs-")
    os.makedirs(work, exist_ok=True)
    lib = os.path.abspath(a.lib or os.path.join(os.path.dirname(vorn_text.__file__), "libvorn_text.so.1"))
    link = ["-L", lib, "-lvorn_text"] if os.path.isdir(lib) else [lib]
    folder = lib if os.path.isdir(lib) else os.path.dirname(lib)
    program = os.path.join(work, "inmemory")
    subprocess.run(["cc", "-O2", "-std=c11", "-Wall", "-Wextra", "-Werror", "-I", os.path.join(root, "include"),
                    os.path.join(root, "bench", "dedup", "inmemory.c"), *link, f"-Wl,-rpath,{folder}", "-o",
                    program], check=True)
    data = os.path.join(work, f"mail-{a.docs}.bin")
    if a.reuse:
        with open(data, "rb") as f:
            column = pa.array(f.read().split(b"\0"), pa.binary()).cast(pa.string())
    else:
        texts = mail_texts(a.docs)
        column = pa.array(texts, pa.string())
        with open(data, "wb") as f:
            f.write(b"\0".join(t.encode() for t in texts))
        del texts
    print(f"{a.docs:,} texts, {column.nbytes / 2**20:.1f} MiB as a pyarrow string array; library {lib};"
          f" load before {os.getloadavg()[0]:.2f}")

    def mark(side, since):
        if a.marks:
            print(f"mark {side} {since:.6f},{time.monotonic():.6f}", flush=True)

    def library():
        since = time.monotonic()
        out = subprocess.run([program, data], check=True, capture_output=True, text=True).stdout
        mark("C", since)
        r = json.loads(out)
        assert r["documents"] == a.docs
        return r["wall_s"], r["cpu_s"]

    def mine(threads):
        since, wall, cpu = time.monotonic(), time.perf_counter(), time.process_time()
        sigs = vorn_text.signatures(column, threads=threads)
        mark(threads, since)
        return time.perf_counter() - wall, time.process_time() - cpu, sigs

    best = {k: (float("inf"), float("inf")) for k in ("C", 1, 2)}
    first = None
    for _ in range(a.rounds):
        for side in ("C", 1, 2):
            if side == "C":
                wall, cpu = library()
            else:
                wall, cpu, sigs = mine(side)
                if first is None:
                    first = sigs
                elif not np.array_equal(first, sigs):
                    sys.exit("signatures differ between runs")
            best[side] = (min(best[side][0], wall), min(best[side][1], cpu))
    print("| side | wall s | CPU s | docs/s | docs per CPU-s |")
    print("|---|---|---|---|---|")
    for side, name in (("C", "C library, inmemory.c (1 thread)"), (1, "signatures(column, threads=1)"),
                       (2, "signatures(column, threads=2)")):
        wall, cpu = best[side]
        print(f"| {name} | {wall:.2f} | {cpu:.2f} | {a.docs / wall:,.0f} | {a.docs / cpu:,.0f} |")
    print(f"one thread / the C library (CPU per document): {best['C'][1] / best[1][1]:.3f}x")
    print(f"one thread / the C library (wall): {best['C'][0] / best[1][0]:.3f}x")
    print(f"two threads / one (wall): {best[1][0] / best[2][0]:.2f}x;"
          f" CPU per document, one / two: {best[1][1] / best[2][1]:.2f}x")
    print(f"load after {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
