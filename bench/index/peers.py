#!/usr/bin/env python3
"""The vorn-text index side by side with datasketch's MinHashLSH, in memory
and with Redis storage, on the same signatures and the same banding, in one
run. bench/index/peers.sh installs what it needs and runs it:

    bash bench/index/peers.sh --docs 100000

Documents are made from the sample collection (tests/data/corpus/docs) by
varying words: each new document takes a sample document and replaces about
half of its words with others of the collection's vocabulary, and one in ten
is instead an edited copy (up to 8% of words changed) of an earlier one, so
that queries find near-duplicates. vorn-text fingerprints them once; every
system then gets the same signatures. Nothing is kept: files live in a
temporary folder and the Redis server (127.0.0.1, a free port, no
persistence) is started and stopped here.

Measured per system: ingest (documents per second from saved signatures,
by the clock and per CPU second of every process involved, the Redis server
included; for vorn-text the whole "index add --fingerprints" run, reading
and parsing included), query latency p50/p99 (one document in; the ids at or above the
threshold out: vorn-text confirms each candidate with its estimate,
datasketch returns its candidates unconfirmed), top-10 latency (vorn-text
--top 10 over its candidates; datasketch MinHashLSHForest, in memory only),
and bytes per document on disk (vorn-text, the file) or in Redis
(used_memory growth).
"""
import argparse
import json
import os
import random
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import numpy as np
from datasketch import MinHash, MinHashLSH, MinHashLSHForest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(REPO, "tests", "data", "corpus", "docs")
THRESHOLD = 0.8
BANDS, ROWS = 14, 9  # what docs/banding.md chooses for 0.8


def make_documents(path, count, seed):
    rng = random.Random(seed)
    bases = []
    for name in sorted(os.listdir(CORPUS)):
        with open(os.path.join(CORPUS, name), encoding="utf-8") as f:
            bases.append(f.read().split())
    vocab = sorted({w for words in bases for w in words})
    made = []
    with open(path, "w", encoding="utf-8") as out:
        for i in range(count):
            if made and rng.random() < 0.1:
                src = rng.choice(made)
                rate = rng.uniform(0.0, 0.08)
                words = [rng.choice(vocab) if rng.random() < rate else w for w in src]
            else:
                base = rng.choice(bases)
                words = [rng.choice(vocab) if rng.random() < 0.5 else w for w in base]
                words += rng.choices(vocab, k=rng.randint(20, 200))
            if len(made) < 50000:
                made.append(words)
            elif rng.random() < 0.05:
                made[rng.randrange(len(made))] = words
            out.write(json.dumps({"id": "doc-%07d" % i, "text": " ".join(words)}) + "\n")


def read_signatures(path):
    ids, sigs = [], []
    with open(path) as f:
        for line in f:
            r = json.loads(line)
            ids.append(r["id"])
            sigs.append(np.frombuffer(bytes.fromhex(r["signature"]), dtype=">u8").astype(np.uint64))
    return ids, np.stack(sigs)


def percentiles(seconds):
    ms = np.array(seconds) * 1000.0
    return float(np.percentile(ms, 50)), float(np.percentile(ms, 99))


def child_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run_vorn(cli, folder, saved, queries):
    index = os.path.join(folder, "corpus.idx")
    subprocess.run([cli, "index", "create", index], check=True)
    start, cpu = time.perf_counter(), child_cpu()
    subprocess.run([cli, "index", "add", index, "--fingerprints", saved, "-q", "--batch", "100000"],
                   check=True)
    ingest = (time.perf_counter() - start, child_cpu() - cpu)

    def query(*extra):
        # One thread, as the other systems query: a second thread reading
        # ahead competes with the one timing the queries.
        proc = subprocess.run([cli, "index", "query", index, "--fingerprints", queries, "-q", "-j", "1",
                               "--stats", "-o", os.devnull, *extra], check=True, capture_output=True)
        st = json.loads(proc.stderr.decode().splitlines()[-1])
        return st["query_p50_us"] / 1000.0, st["query_p99_us"] / 1000.0

    query()  # the first run reads the file into the page cache
    q = query()
    top = query("--top", "10")
    st = json.loads(subprocess.run([cli, "index", "stats", index], check=True,
                                   capture_output=True).stdout)
    return ingest, q, top, (st["file_bytes"] + st["wal_bytes"]) / st["documents"]


def minhashes(sigs):
    return [MinHash(num_perm=128, hashvalues=s, scheme="affine64") for s in sigs]


def run_datasketch_memory(ids, mhs, probes):
    lsh = MinHashLSH(threshold=THRESHOLD, num_perm=128, params=(BANDS, ROWS))
    start, cpu = time.perf_counter(), time.process_time()
    for key, m in zip(ids, mhs):
        lsh.insert(key, m, check_duplication=False)
    ingest = (time.perf_counter() - start, time.process_time() - cpu)
    times = []
    for m in probes:
        t = time.perf_counter()
        lsh.query(m)
        times.append(time.perf_counter() - t)
    forest = MinHashLSHForest(num_perm=128)
    for key, m in zip(ids, mhs):
        forest.add(key, m)
    forest.index()
    top = []
    for m in probes:
        t = time.perf_counter()
        forest.query(m, 10)
        top.append(time.perf_counter() - t)
    return ingest, percentiles(times), percentiles(top)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_datasketch_redis(ids, mhs, probes, folder):
    import redis

    port = free_port()
    server = subprocess.Popen(["redis-server", "--bind", "127.0.0.1", "--port", str(port),
                               "--save", "", "--appendonly", "no", "--dir", folder],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        client = redis.Redis(host="127.0.0.1", port=port)
        for _ in range(100):
            try:
                client.ping()
                break
            except redis.exceptions.ConnectionError:
                time.sleep(0.1)
        before = client.info("memory")["used_memory"]
        lsh = MinHashLSH(threshold=THRESHOLD, num_perm=128, params=(BANDS, ROWS),
                         storage_config={"type": "redis", "basename": b"bench",
                                         "redis": {"host": "127.0.0.1", "port": port}})
        def server_cpu():
            info = client.info("cpu")
            return info["used_cpu_user"] + info["used_cpu_sys"]

        start, cpu = time.perf_counter(), time.process_time() + server_cpu()
        with lsh.insertion_session(buffer_size=50000) as session:
            for key, m in zip(ids, mhs):
                session.insert(key, m, check_duplication=False)
        ingest = (time.perf_counter() - start, time.process_time() + server_cpu() - cpu)
        per_doc = (client.info("memory")["used_memory"] - before) / len(ids)
        times = []
        for m in probes:
            t = time.perf_counter()
            lsh.query(m)
            times.append(time.perf_counter() - t)
        return ingest, percentiles(times), per_doc
    finally:
        server.terminate()
        server.wait(timeout=30)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", default=os.path.join(REPO, "build", "default", "cli", "vorn-text"))
    parser.add_argument("--docs", type=int, default=100000)
    parser.add_argument("--queries", type=int, default=1000)
    parser.add_argument("--redis-docs", type=int, default=None,
                        help="documents for datasketch+Redis (default: all; it is slow)")
    parser.add_argument("--seed", type=int, default=11)
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="vorn-index-bench-")
    try:
        texts = os.path.join(folder, "texts.jsonl")
        saved = os.path.join(folder, "saved.jsonl")
        make_documents(texts, args.docs, args.seed)
        with open(saved, "wb") as out:
            subprocess.run([args.cli, "fingerprint", "-q", "--jsonl", "--id-field", "id", texts],
                           stdout=out, check=True)
        os.remove(texts)
        # Queries: indexed documents (each finds itself and its near copies).
        rng = random.Random(args.seed + 1)
        with open(saved) as f:
            lines = f.readlines()
        picked = sorted(rng.sample(range(len(lines)), min(args.queries, len(lines))))
        queries = os.path.join(folder, "queries.jsonl")
        with open(queries, "w") as f:
            f.writelines(lines[i] for i in picked)
        del lines

        n = args.docs
        print("%d documents, %d queries, threshold %.1f (%d bands of %d rows); load average %.1f"
              % (n, len(picked), THRESHOLD, BANDS, ROWS, os.getloadavg()[0]), flush=True)
        ingest, q, top, per_doc = run_vorn(args.cli, folder, saved, queries)
        rows = [("vorn-text index (SQLite file)", n, ingest, q, top, "%.0f on disk" % per_doc)]
        print(rows[-1], flush=True)

        ids, sigs = read_signatures(saved)
        mhs = minhashes(sigs)
        probes = [mhs[i] for i in picked]
        ingest, q, top = run_datasketch_memory(ids, mhs, probes)
        rows.append(("datasketch MinHashLSH, in memory", n, ingest, q, top, "-"))
        print(rows[-1], flush=True)

        rn = args.redis_docs or n
        ingest, q, per_doc = run_datasketch_redis(ids[:rn], mhs[:rn], probes, folder)
        rows.append(("datasketch MinHashLSH, Redis (%d documents)" % rn, rn, ingest, q, None,
                     "%.0f in Redis" % per_doc))
        print(rows[-1], flush=True)

        print("load average at the end %.1f" % os.getloadavg()[0])
        print()
        print("| %d signatures | ingest, docs/s (per CPU second) | query p50 / p99 (ms) |"
              " top-10 p50 / p99 (ms) | bytes per document |" % n)
        print("|---|---|---|---|---|")
        for name, count, (wall, cpu), q, top, size in rows:
            print("| %s | %.0f (%.0f) | %.3f / %.3f | %s | %s |" % (
                name, count / wall, count / cpu, q[0], q[1],
                "%.3f / %.3f" % top if top else "-", size))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
