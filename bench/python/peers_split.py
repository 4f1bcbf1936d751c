#!/usr/bin/env python3
"""Where one thread's time goes on peers.py's job, for vorn_text and rensa, in
CPU seconds: what each side pays to read the text column, what it pays for
its MinHash and what is left (the engine, the LSH, the interpreter).

    python bench/python/peers_split.py [--docs 20000] [--rounds 5] [--work DIR]

The file is peers.py's (made there, or reused from --work). Every part is
timed on its own, rounds interleaved, best round kept:

  vorn_text        dedup_parquet(path, threads=1, pairs=False).keep
    read           its reading of the text column alone (the same options:
                   batches of 1,024 rows, no pre-buffering, no read threads)
    fingerprint    vorn_text.signatures of the same column, already in
                   memory in chunks of 1,024 rows, threads=1
    rest           the first less the two parts: the engine's band keys and
                   search, the keep mask, the interpreter
  rensa            peers.py's rensa side
    read           the text column to Python strings (peers.py's batches)
    tokens         the three-word shingles made in Python from those strings
    rest           rensa's MinHash and LSH, less nothing else
"""
from __future__ import annotations

import os

os.environ.setdefault("RAYON_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import argparse  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import peers  # noqa: E402


def cpu(fn):
    start = time.process_time()
    fn()
    return time.process_time() - start


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--docs", type=int, default=20000)
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--work", default=None)
    a = p.parse_args()
    import pyarrow as pa
    import pyarrow.parquet as pq
    import vorn_text

    work = a.work or tempfile.mkdtemp(prefix="vorn-peers-")
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, f"peers-{a.docs}.parquet")
    if not os.path.exists(path):
        peers.write_file(path, a.docs)
    print(f"{path}; load before {os.getloadavg()[0]:.2f}")

    table = pq.read_table(path, columns=["text"]).combine_chunks()
    column = pa.chunked_array([b.column(0) for b in table.to_batches(max_chunksize=1024)])
    texts = table.column(0).to_pylist()

    def vorn_read():
        f = pq.ParquetFile(path, pre_buffer=False)
        for _ in f.iter_batches(batch_size=1024, columns=["text"], use_threads=False):
            pass

    def rensa_read():
        for _ in peers.text_batches(path):
            pass

    def rensa_tokens(texts):
        # Each row's tokens dropped as the next are made, as add_pairs takes
        # them: a list of all of them would time the collector instead.
        for t in texts:
            peers.shingles(t)

    parts = [
        ("vorn_text", lambda: peers.vorn_keep(path, 1)),
        ("vorn_text read", vorn_read),
        ("vorn_text fingerprint", lambda: vorn_text.signatures(column, threads=1)),
        ("rensa", lambda: peers.rensa_keep(path)),
        ("rensa read", rensa_read),
        ("rensa tokens", lambda: rensa_tokens(texts)),
    ]
    best = {name: float("inf") for name, _ in parts}
    for _ in range(a.rounds):
        for name, fn in parts:
            best[name] = min(best[name], cpu(fn))

    v, r = best["vorn_text"], best["rensa"]
    v_rest = v - best["vorn_text read"] - best["vorn_text fingerprint"]
    r_rest = r - best["rensa read"] - best["rensa tokens"]
    print("| side | part | CPU s | share of the side |")
    print("|---|---|---|---|")
    for side, total, rows in (
            ("vorn_text", v, [("read", best["vorn_text read"]), ("fingerprint", best["vorn_text fingerprint"]),
                              ("rest", v_rest)]),
            ("rensa", r, [("read", best["rensa read"]), ("tokens", best["rensa tokens"]),
                          ("MinHash and LSH", r_rest)])):
        print(f"| {side} | all | {total:.3f} | 100% |")
        for part, s in rows:
            print(f"| {side} | {part} | {s:.3f} | {s / total:.0%} |")
    print(f"rensa / vorn_text: {r / v:.2f}x; for 5x vorn_text would take {r / 5:.3f} s,"
          f" {v - r / 5:.3f} s ({(v - r / 5) / v:.0%}) less than now")
    print(f"load after {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
