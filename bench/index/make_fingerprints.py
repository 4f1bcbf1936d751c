#!/usr/bin/env python3
"""Writes saved fingerprints ("vorn-text fingerprint" JSON lines) for an index
benchmark, without any text to fingerprint: signatures are random 64-bit
slots, and one document in ten is a near-duplicate of an earlier one (8 of
its 128 slots changed, an estimate of 0.94), so that lookups find
candidates as they do on real collections.

    python3 bench/index/make_fingerprints.py --docs 10000000 --out fp.jsonl \
        --queries 10000 --queries-out q.jsonl

The queries are a third documents of the index, a third near-duplicates of
them that are not in it, and a third new random ones.
"""
import argparse

import numpy as np

BLOCK = 20000


def lines(ids, sigs, words):
    # Each slot as 16 hex digits, most significant first.
    hexes = sigs.astype(">u8").tobytes().hex()
    out = []
    for k, (name, w) in enumerate(zip(ids, words)):
        h = hexes[2048 * k : 2048 * (k + 1)]
        out.append(f'{{"id":"{name}","words":{w},"shingles":{w - 2},"signature":"{h}"}}\n')
    return "".join(out)


def vary(rng, sigs):
    """Near-duplicates: 8 random slots of each row replaced."""
    sigs = sigs.copy()
    n = len(sigs)
    cols = np.argsort(rng.random((n, 128)), axis=1)[:, :8]
    sigs[np.arange(n)[:, None], cols] = rng.integers(0, 2**64, size=(n, 8), dtype=np.uint64)
    return sigs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--docs", type=int, required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--queries", type=int, default=10000)
    ap.add_argument("--queries-out")
    ap.add_argument("--seed", type=int, default=7)
    a = ap.parse_args()
    rng = np.random.default_rng(a.seed)
    # A sample of indexed signatures for the queries, taken evenly.
    every = max(1, a.docs // max(1, a.queries // 3))
    sample = []
    previous = None
    with open(a.out, "w") as out:
        for start in range(0, a.docs, BLOCK):
            n = min(BLOCK, a.docs - start)
            sigs = rng.integers(0, 2**64, size=(n, 128), dtype=np.uint64)
            if previous is not None:
                dup = np.nonzero(rng.random(n) < 0.1)[0]
                src = rng.integers(0, len(previous), size=len(dup))
                sigs[dup] = vary(rng, previous[src])
            words = rng.integers(50, 2000, size=n)
            ids = [f"d{start + k:09d}" for k in range(n)]
            out.write(lines(ids, sigs, words))
            for k in range(n):
                if (start + k) % every == 0:
                    sample.append(sigs[k])
            previous = sigs
    if a.queries_out:
        third = a.queries // 3
        present = np.array(sample[:third])
        near = vary(rng, present)
        fresh = rng.integers(0, 2**64, size=(a.queries - 2 * len(present), 128), dtype=np.uint64)
        sigs = np.concatenate([present, near, fresh])
        kinds = ["in"] * len(present) + ["near"] * len(near) + ["new"] * len(fresh)
        ids = [f"q{k:06d}-{kind}" for k, kind in enumerate(kinds)]
        with open(a.queries_out, "w") as out:
            out.write(lines(ids, sigs, [100] * len(ids)))


if __name__ == "__main__":
    main()
