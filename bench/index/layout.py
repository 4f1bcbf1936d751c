#!/usr/bin/env python3
"""Measures candidate layouts of the index file's band keys with the SQLite
library Python links (the same one the tool links on Debian): bytes per
document and ingest time for N documents, and the time of one query's band
lookups. docs/index.md quotes its output:

    python3 bench/index/layout.py 200000

Band keys are FNV-1a hashes, so uniformly random 64-bit values stand in for
them here; signatures are random bytes. Files go to a temporary folder.
"""
import os
import random
import sqlite3
import sys
import tempfile
import time

BANDS = 14
BATCH = 10000

DOCUMENTS = """CREATE TABLE documents(doc INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,
  words INTEGER NOT NULL, shingles INTEGER NOT NULL, signature BLOB NOT NULL)"""
LAYOUTS = {
    # One B-tree ordered by the lookup key; the row is the key.
    "clustered": ["""CREATE TABLE band_keys(band INTEGER NOT NULL, key INTEGER NOT NULL,
                     doc INTEGER NOT NULL, PRIMARY KEY(band, key, doc)) WITHOUT ROWID"""],
    # Rows in insertion order, and a second B-tree to find them.
    "rowid+index": ["""CREATE TABLE band_keys(band INTEGER NOT NULL, key INTEGER NOT NULL,
                       doc INTEGER NOT NULL)""",
                    "CREATE INDEX band_lookup ON band_keys(band, key)"],
}


def measure(folder, layout, page_size, docs, keys):
    path = os.path.join(folder, "%s-%d.idx" % (layout, page_size))
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA page_size = %d" % page_size)
    db.execute("PRAGMA journal_mode = WAL")
    db.execute("PRAGMA synchronous = NORMAL")
    db.execute(DOCUMENTS)
    for sql in LAYOUTS[layout]:
        db.execute(sql)
    start = time.perf_counter()
    for first in range(0, len(docs), BATCH):
        db.execute("BEGIN")
        rows = []
        for i in range(first, min(len(docs), first + BATCH)):
            db.execute("INSERT INTO documents VALUES(?, ?, 300, 298, ?)", (i + 1, *docs[i]))
            rows += [(b, keys[i][b], i + 1) for b in range(BANDS)]
        rows.sort()
        db.executemany("INSERT INTO band_keys VALUES(?, ?, ?)", rows)
        db.execute("COMMIT")
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    ingest = time.perf_counter() - start
    size = os.path.getsize(path)
    probes = range(0, len(docs), max(1, len(docs) // 2000))
    start = time.perf_counter()
    for i in probes:
        for b in range(BANDS):
            db.execute("SELECT doc FROM band_keys WHERE band = ? AND key = ?",
                       (b, keys[i][b])).fetchall()
    lookup = (time.perf_counter() - start) / len(probes)
    db.close()
    os.remove(path)
    return size / len(docs), ingest, lookup


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 200000
    rng = random.Random(5)
    docs = [("doc-%07d.txt" % i, rng.randbytes(1024)) for i in range(n)]
    keys = [[rng.getrandbits(64) - (1 << 63) for _ in range(BANDS)] for _ in range(n)]
    print("%d documents, %d bands, SQLite %s" % (n, BANDS, sqlite3.sqlite_version))
    print("| layout | page size | bytes per document | ingest (s) | 14 lookups (us) |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as folder:
        for layout in LAYOUTS:
            for page_size in (4096, 8192, 16384):
                per_doc, ingest, lookup = measure(folder, layout, page_size, docs, keys)
                print("| %s | %d | %.0f | %.1f | %.0f |"
                      % (layout, page_size, per_doc, ingest, lookup * 1e6), flush=True)


if __name__ == "__main__":
    main()
