#!/usr/bin/env python3
"""From a Parquet file on disk to a keep mask: vorn_text beside rensa and
datasketch doing the same job, in documents per second, measured in one run.

    python bench/python/peers.py [--docs 20000] [--rounds 3] [--work DIR]

The file: --docs rows (id, text), a quarter of each of bench/dedup/generate.py's
three kinds (distinct pages, exact copies, one-word variants) and a quarter of
mail-sized messages (bench/dedup/mailbox.py), shuffled, in row groups of
65,536 rows. Every side starts from the path and ends with a keep mask (first
of each group of near-duplicates kept) at similarity 0.8 with 128 hashes:

  vorn_text   dedup_parquet(path, threads=1, pairs=False), then every core;
              it reads the text column as Arrow and does the rest inside.
  rensa       reads the text column (to_pylist), makes each row's tokens in
              Python and keeps what RMinHashDeduplicator(threshold=0.8,
              num_perm=128, use_lsh=True).add_pairs says, as its README shows.
  datasketch  reads the same way, MinHash.bulk over each batch's rows, then
              MinHashLSH(threshold=0.8, num_perm=128): a row whose query finds
              a kept row at estimated similarity >= 0.8 is removed, else it is
              inserted and kept, as its documentation's query/insert shows.

The peers' tokens are the ones vorn_text compares (NFC, lowercase, split at
white space, three-word shingles), so that all three estimate the same
similarity; making them is part of the peers' time, as it is for their users.
Peers run on one thread (RAYON_NUM_THREADS=1 for rensa). Rounds are
interleaved and each side's best round is kept; wall and process CPU seconds
are both given. The agreement lines compare the removed rows of each peer
with vorn_text's: the share of vorn_text's removals a peer also makes, and
the other way round (both are estimates, so neither is the truth).
"""
from __future__ import annotations

import os

os.environ.setdefault("RAYON_NUM_THREADS", "1")  # rensa: one thread, set before it loads
# numpy's BLAS threads spin for a while after they start, on the clock of
# whichever side runs then; no side calls BLAS.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import argparse  # noqa: E402
import random  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402
import unicodedata  # noqa: E402

import numpy as np  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dedup"))
import generate  # noqa: E402

THRESHOLD = 0.8
PERM = 128
BATCH = 8192


def mail_texts(count, seed=23):
    """Mail-sized messages (about 3.5 KB) as bench/dedup/mailbox.py writes them."""
    import importlib.util

    found = importlib.util.spec_from_file_location("mail_writer", os.path.join(HERE, "..", "dedup", "mailbox.py"))
    mail = importlib.util.module_from_spec(found)
    found.loader.exec_module(mail)
    rng = random.Random(seed)
    words, weights = generate.vocabulary()
    writer = generate.Writer(rng, words, weights)
    texts = []
    for _ in range(count):
        texts.append(mail.message(rng, writer, texts[-200:]))
    return texts


def write_file(path, docs):
    import pyarrow as pa
    import pyarrow.parquet as pq

    share = [docs // 4 + (1 if k < docs % 4 else 0) for k in range(4)]
    texts = []
    for k, kind in enumerate(["distinct", "copies", "variants"]):
        texts += generate.collection(kind, max(share[k], 200), 16 + k)[:share[k]]
    texts += mail_texts(share[3])
    random.Random(7).shuffle(texts)
    pq.write_table(pa.table({"id": [f"row-{i}" for i in range(docs)], "text": texts}), path,
                   row_group_size=65536)
    return sum(len(t.encode()) for t in texts)


def shingles(text):
    words = unicodedata.normalize("NFC", text).lower().split()
    if len(words) < 3:
        return [" ".join(words)] if words else []
    return [" ".join(words[i:i + 3]) for i in range(len(words) - 2)]


def text_batches(path):
    import pyarrow.parquet as pq

    for batch in pq.ParquetFile(path).iter_batches(batch_size=BATCH, columns=["text"]):
        yield batch.column(0).to_pylist()


def vorn_keep(path, threads):
    import vorn_text

    return vorn_text.dedup_parquet(path, text="text", threshold=THRESHOLD, threads=threads, pairs=False).keep


def rensa_keep(path):
    from rensa import RMinHashDeduplicator

    dedup = RMinHashDeduplicator(threshold=THRESHOLD, num_perm=PERM, use_lsh=True)
    keep, row = [], 0
    for texts in text_batches(path):
        keep += dedup.add_pairs((str(row + i), shingles(t)) for i, t in enumerate(texts))
        row += len(texts)
    return np.asarray(keep, dtype=bool)


def datasketch_keep(path):
    from datasketch import MinHash, MinHashLSH

    lsh = MinHashLSH(threshold=THRESHOLD, num_perm=PERM)
    kept = {}
    keep, row = [], 0
    for texts in text_batches(path):
        hashes = MinHash.bulk([[s.encode("utf8") for s in shingles(t)] for t in texts], num_perm=PERM)
        for m in hashes:
            duplicate = any(m.jaccard(kept[k]) >= THRESHOLD for k in lsh.query(m))
            if not duplicate:
                lsh.insert(row, m)
                kept[row] = m
            keep.append(not duplicate)
            row += 1
    return np.asarray(keep, dtype=bool)


def timed(fn):
    wall, cpu = time.perf_counter(), time.process_time()
    out = fn()
    return out, time.perf_counter() - wall, time.process_time() - cpu


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--docs", type=int, default=20000)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--work", default=None)
    a = p.parse_args()
    import vorn_text

    cores = vorn_text._batch.default_threads()
    work = a.work or tempfile.mkdtemp(prefix="vorn-peers-")
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, f"peers-{a.docs}.parquet")
    text_bytes = write_file(path, a.docs)
    print(f"{a.docs:,} rows, {text_bytes / 2**20:.1f} MiB of text in {path}; {cores} cores;"
          f" load before {os.getloadavg()[0]:.2f}")
    sides = [("vorn_text, 1 thread", lambda: vorn_keep(path, 1)),
             ("rensa, 1 thread", lambda: rensa_keep(path)),
             ("datasketch, 1 thread", lambda: datasketch_keep(path)),
             (f"vorn_text, {cores} threads", lambda: vorn_keep(path, cores))]
    best = {name: (float("inf"), float("inf")) for name, _ in sides}
    masks = {}
    for _ in range(a.rounds):
        for name, fn in sides:
            mask, wall, cpu = timed(fn)
            masks[name] = mask
            best[name] = (min(best[name][0], wall), min(best[name][1], cpu))
    print("| side | wall s | CPU s | docs/s | docs per CPU-s | removed |")
    print("|---|---|---|---|---|---|")
    for name, _ in sides:
        wall, cpu = best[name]
        print(f"| {name} | {wall:.2f} | {cpu:.2f} | {a.docs / wall:,.0f} | {a.docs / cpu:,.0f} |"
              f" {int((~masks[name]).sum()):,} |")
    one = best["vorn_text, 1 thread"]
    allc = best[f"vorn_text, {cores} threads"]
    print("| ratio | wall | CPU |")
    print("|---|---|---|")
    for peer in ("rensa", "datasketch"):
        w, c = best[f"{peer}, 1 thread"]
        print(f"| vorn_text 1 thread / {peer} | {w / one[0]:.1f}x | {c / one[1]:.1f}x |")
        print(f"| vorn_text {cores} threads / {peer} | {w / allc[0]:.1f}x | |")
    print(f"| vorn_text {cores} threads / 1 thread | {one[0] / allc[0]:.2f}x | |")
    mine = ~masks["vorn_text, 1 thread"]
    same = np.array_equal(masks["vorn_text, 1 thread"], masks[f"vorn_text, {cores} threads"])
    print(f"vorn_text's keep mask the same on 1 and {cores} threads: {same}")
    for peer in ("rensa", "datasketch"):
        theirs = ~masks[f"{peer}, 1 thread"]
        both = int((mine & theirs).sum())
        print(f"{peer}: removes {both / max(1, mine.sum()):.2%} of the rows vorn_text removes;"
              f" vorn_text removes {both / max(1, theirs.sum()):.2%} of the rows {peer} removes")
    print(f"load after {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
