#!/usr/bin/env python3
"""The index at scale, measured whole: saved fingerprints made (once, kept
in the work folder), an index created, every document added in one
"index add", the file's bytes per document, then queries with the file in
the page cache.

    python3 bench/index/run.py --docs 10000000 [--work build/bench-index]
        [--cli build/default/cli/vorn-text] [--batch 10000] [--keep]

Prints one JSON line: documents, add seconds (wall, user, system), documents
per second over the whole add, peak resident memory, the index's stats, and
query p50/p99 in microseconds over the queries (a third indexed documents,
a third near-duplicates of them, a third new), timed by the tool itself
(--stats) on one thread, after one untimed pass that brings the pages they
read into the page cache; with --realtime, timed again under real-time
scheduling (root), so that the latencies are the index's and not the wait
for a core on a busy machine, and both are reported. --cli may name
another build, so that two can be compared on the same input one after
the other; --index-only skips the add and queries the index a --keep run
left in the work folder.
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))


def timed(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    proc = subprocess.run(cmd, capture_output=True, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if proc.returncode != 0:
        sys.exit("%s: status %d\n%s" % (" ".join(cmd), proc.returncode, proc.stderr))
    return proc, wall, after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--docs", type=int, required=True)
    ap.add_argument("--work", default=os.path.join(REPO, "build", "bench-index"))
    ap.add_argument("--cli", default=os.path.join(REPO, "build", "default", "cli", "vorn-text"))
    ap.add_argument("--batch", type=int, default=10000)
    ap.add_argument("--queries", type=int, default=10000)
    ap.add_argument("--keep", action="store_true", help="keep the index afterwards")
    ap.add_argument("--realtime", action="store_true",
                    help="also time the queries under chrt -f 50 (root), so that on a machine "
                         "shared with other work they do not wait for a core")
    ap.add_argument("--index-only", action="store_true",
                    help="query the index a --keep run left, without adding again")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    saved = os.path.join(a.work, "fp%d.jsonl" % a.docs)
    queries = os.path.join(a.work, "q%d.jsonl" % a.docs)
    if not (os.path.exists(saved) and os.path.exists(queries)):
        subprocess.run([sys.executable, os.path.join(HERE, "make_fingerprints.py"), "--docs",
                        str(a.docs), "--out", saved, "--queries", str(a.queries),
                        "--queries-out", queries], check=True)
    index = os.path.join(a.work, "bench.idx")
    result = {}
    if not a.index_only:
        for ext in ("", "-wal", "-shm"):
            if os.path.exists(index + ext):
                os.remove(index + ext)
        subprocess.run([a.cli, "index", "create", index], check=True)
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        load = os.getloadavg()[0]
        proc, wall, user, system = timed([a.cli, "index", "add", index, "--fingerprints", saved,
                                          "--batch", str(a.batch), "--stats", "-q"])
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        added = json.loads(proc.stderr.splitlines()[-1])
        result.update({
            "documents": added["indexed"],
            "add_seconds": round(wall, 1), "add_user": round(user, 1),
            "add_system": round(system, 1),
            "documents_per_second": round(added["indexed"] / wall),
            "documents_per_cpu_second": round(added["indexed"] / (user + system)),
            "peak_rss_mib": round(max(peak_kib, before) / 1024),
            "load_average_before_add": load, "load_average_after_add": os.getloadavg()[0],
        })
    stats = json.loads(subprocess.run([a.cli, "index", "stats", index], check=True,
                                      capture_output=True, text=True).stdout)
    result.update({
        "format_version": stats.get("format_version"), "runs": stats.get("runs"),
        "bytes_per_document": round(stats["bytes_per_document"], 1),
        "file_bytes": stats["file_bytes"],
    })
    query = [a.cli, "index", "query", index, "--fingerprints", queries, "-j1", "--stats",
             "-o", os.devnull]
    timed(query)  # into the page cache
    for name, prefix in [("", [])] + ([("realtime_", ["chrt", "-f", "50"])] if a.realtime else []):
        proc, _, _, _ = timed(prefix + query)
        q = json.loads(proc.stderr.splitlines()[-1])
        result.update({
            "queries": q["queries"], "matches": q["matches"], "candidates": q["candidates"],
            name + "query_p50_us": round(q["query_p50_us"], 1),
            name + "query_p99_us": round(q["query_p99_us"], 1),
        })
    result["load_average"] = os.getloadavg()[0]
    print(json.dumps(result))
    if not a.keep:
        for ext in ("", "-wal", "-shm"):
            if os.path.exists(index + ext):
                os.remove(index + ext)


if __name__ == "__main__":
    main()
