#!/usr/bin/env python3
"""Documents per second of vorn_text beside datasketch and rensa, in one run.

    python bench/python/bench.py [--docs 4000] [--datasketch-docs 500]

The collection: raw str documents of 1 to 5 KB made of the documentation
strings of this interpreter's standard library (real English prose, code
names and punctuation), cut at word boundaries, the same every run on the
same Python version. The peers get the words vorn_text uses (NFC, lowercase,
split at white space) and its three-word shingles, and their time includes
making them; vorn_text does all of that inside.
"""
from __future__ import annotations

import argparse
import ast
import os
import random
import sysconfig
import time
import timeit
import unicodedata
from pathlib import Path

import numpy as np

import vorn_text
from vorn_text import _core


def docstrings():
    stdlib = Path(sysconfig.get_paths()["stdlib"])
    for path in sorted(stdlib.glob("*.py")) + sorted(stdlib.glob("*/*.py")):
        if "test" in path.parts or "idle" in str(path).lower():
            continue
        try:
            tree = ast.parse(path.read_text(encoding="utf-8"))
        except (SyntaxError, UnicodeDecodeError, ValueError):
            continue
        for node in ast.walk(tree):
            if isinstance(node, (ast.Module, ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)):
                doc = ast.get_docstring(node)
                if doc and len(doc) > 80:
                    yield doc


def collection(count, seed=1):
    rng = random.Random(seed)
    words = " ".join(docstrings()).split(" ")
    docs, at = [], 0
    while len(docs) < count:
        size = rng.randint(1000, 5000)
        parts, length = [], 0
        while length < size:
            w = words[at % len(words)]
            at += 1
            parts.append(w)
            length += len(w) + 1
        docs.append(" ".join(parts))
    return docs


def shingles(text):
    words = unicodedata.normalize("NFC", text).lower().split()
    if len(words) < 3:
        return [" ".join(words)] if words else []
    return [" ".join(words[i:i + 3]) for i in range(len(words) - 2)]


def timed(fn, repeat=3):
    """(best wall seconds, best CPU seconds of the process) over `repeat` runs.
    On a machine shared with other work the CPU time is the steadier figure
    for one thread; only wall time shows what more threads gain."""
    wall = cpu = float("inf")
    for _ in range(repeat):
        start, start_cpu = time.perf_counter(), time.process_time()
        fn()
        wall = min(wall, time.perf_counter() - start)
        cpu = min(cpu, time.process_time() - start_cpu)
    return wall, cpu


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--docs", type=int, default=4000)
    ap.add_argument("--datasketch-docs", type=int, default=400,
                    help="datasketch is timed on the first N documents only (it is slow)")
    args = ap.parse_args()

    from datasketch import MinHash
    from rensa import RMinHash

    docs = collection(args.docs)
    sizes = [len(d.encode()) for d in docs]
    cores = vorn_text._batch.default_threads()
    print(f"collection: {len(docs)} str documents, {min(sizes)}-{max(sizes)} bytes, "
          f"{sum(sizes) / 2**20:.1f} MiB; {cores} cores; load before {os.getloadavg()[0]:.2f}")

    rates, cpu_rates = {}, {}
    print(f"  {'':<46} {'docs/s':>10} {'docs/CPU-s':>11}")

    def rate(name, seconds, n):
        wall, cpu = seconds
        rates[name], cpu_rates[name] = n / wall, n / cpu
        print(f"  {name:<46} {n / wall:>10.0f} {n / cpu:>11.0f}")

    rate("vorn_text signatures(threads=1)", timed(lambda: vorn_text.signatures(docs, threads=1), 5), len(docs))
    rate("vorn_text signatures(threads=2)", timed(lambda: vorn_text.signatures(docs, threads=2), 5), len(docs))
    if cores > 2:
        rate(f"vorn_text signatures(threads={cores})",
             timed(lambda: vorn_text.signatures(docs, threads=cores)), len(docs))

    def rensa_each():
        for d in docs:
            m = RMinHash(num_perm=128, seed=42)
            m.update(shingles(d))
            m.digest()

    rate("rensa RMinHash update+digest per document", timed(rensa_each), len(docs))
    rate("rensa RMinHash.digest_matrix_from_token_sets",
         timed(lambda: RMinHash.digest_matrix_from_token_sets([shingles(d) for d in docs], 128, 42)), len(docs))
    few = docs[:args.datasketch_docs]
    rate("datasketch MinHash.bulk",
         timed(lambda: MinHash.bulk([[s.encode() for s in shingles(d)] for d in few], num_perm=128)),
         len(few))

    print(f"ratios{'':<38} {'wall':>8} {'CPU':>8}")
    for label, goal, peer in (("one thread / rensa (its faster path)", ">= 3", "rensa"),
                              ("one thread / datasketch MinHash.bulk", ">= 40", "datasketch")):
        got = []
        for table in (rates, cpu_rates):
            peers = [v for k, v in table.items() if k.startswith(peer)]
            got.append(table["vorn_text signatures(threads=1)"] / max(peers))
        print(f"  {label:<42} {got[0]:>7.2f}x {got[1]:>7.2f}x   (goal {goal})")
    two = rates["vorn_text signatures(threads=2)"] / rates["vorn_text signatures(threads=1)"]
    cpu_two = cpu_rates["vorn_text signatures(threads=2)"] / cpu_rates["vorn_text signatures(threads=1)"]
    print(f"  {'threads=2 / threads=1 (docs/s)':<42} {two:>7.2f}x {'':>8}   (goal >= 1.8)")
    print(f"  {'CPU per document, threads=1 / threads=2':<42} {'':>8} {cpu_two:>7.2f}x   (1.0: no cost for the threads)")

    # How much of signatures(threads=1) is the library itself: the sum of
    # bare C calls on the same documents, in CPU time.
    encoded = [d.encode() for d in docs]
    c_sum = min(sum(_core.time_c_fingerprint(e, 1) for e in encoded) for _ in range(3))
    one_cpu = len(docs) / cpu_rates["vorn_text signatures(threads=1)"]
    print(f"  {'signatures(threads=1) / the bare C calls':<42} {'':>8} {one_cpu / c_sum:>7.2f}x   (CPU; the binding's share)")

    # fingerprint() on a 1 KiB str beside the C call on the same bytes,
    # timed in C++ without Python in the loop; both in CPU time of the thread.
    text = docs[0].encode()[:1024].decode("utf-8", "ignore")
    data = text.encode()
    n = 20000
    py = min(timeit.repeat(lambda: vorn_text.fingerprint(text), number=n, repeat=5, timer=time.thread_time)) / n
    c = min(_core.time_c_fingerprint(data, n) for _ in range(5))
    print(f"fingerprint() on {len(data)} bytes: {py * 1e6:.2f} us; C call {c * 1e6:.2f} us (CPU); "
          f"ratio {py / c:.3f}x   (goal <= 1.2)")
    print(f"load after {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
