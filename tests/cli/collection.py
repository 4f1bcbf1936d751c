#!/usr/bin/env python3
"""A generated collection with planted near-duplicates, and a model of the
near-duplicate search written from docs/banding.md, independent of the tool.

As a program it measures `vorn-text dedup` on a generated collection:
    python3 tests/cli/collection.py --cli build/default/cli/vorn-text --docs 10000
prints recall against an exhaustive comparison of the same signatures, and
throughput. Nothing is kept: the collection lives in a temporary folder.
"""
import argparse
import json
import os
import random
import subprocess
import tempfile
import time
from collections import defaultdict

MASK = (1 << 64) - 1
SLOTS = 128


# --- the collection ---------------------------------------------------------

def _vocabulary(rng, size):
    syllables = [c + v for c in "bcdfghjklmnprstvz" for v in "aeiou"]
    words = set()
    while len(words) < size:
        words.add("".join(rng.choice(syllables) for _ in range(rng.randint(1, 4))))
    return sorted(words)


def _mutate(rng, words, vocab, rate):
    """Replaces, drops or inserts each word with probability `rate`."""
    out = []
    for w in words:
        r = rng.random()
        if r < rate / 3:
            continue
        if r < 2 * rate / 3:
            out.append(rng.choice(vocab))
        elif r < rate:
            out.extend([w, rng.choice(vocab)])
        else:
            out.append(w)
    return out


def generate(folder, docs, seed=7, planted=0.2, max_rate=0.08):
    """Writes `docs` files to `folder`; a fraction `planted` of them are
    edited copies of earlier ones, each word edited with a probability drawn
    from [0, max_rate]. Returns the total size in bytes."""
    rng = random.Random(seed)
    vocab = _vocabulary(rng, 20000)
    # A few common words make unrelated documents share some shingles.
    weights = [1.0 / (i + 1) for i in range(len(vocab))]
    originals = []
    total = 0
    width = len(str(docs))
    for i in range(docs):
        if originals and rng.random() < planted:
            words = _mutate(rng, rng.choice(originals), vocab, rng.uniform(0.0, max_rate))
        else:
            words = rng.choices(vocab, weights, k=rng.randint(80, 400))
            originals.append(words)
        text = " ".join(words) + "\n"
        data = text.encode()
        total += len(data)
        with open(os.path.join(folder, "doc-%0*d.txt" % (width, i)), "wb") as f:
            f.write(data)
    return total


# --- a model of the search, from docs/banding.md ----------------------------

def choose_banding(t):
    def power(x, n):
        p = 1.0
        for _ in range(n):
            p = p * x
        return p

    def collide(s, b, r):
        return 1.0 - power(1.0 - power(s, r), b)

    best, best_error = None, 0.0
    n = 200
    for b in range(1, SLOTS + 1):
        for r in range(1, SLOTS // b + 1):
            step = t / n
            fp = 0.0
            for k in range(n):
                fp = fp + collide((k + 0.5) * step, b, r)
            fp = fp * step
            step = (1.0 - t) / n
            fn = 0.0
            for k in range(n):
                fn = fn + (1.0 - collide(t + (k + 0.5) * step, b, r))
            fn = fn * step
            error = 0.1 * fp + 0.9 * fn
            if best is None or error < best_error:
                best, best_error = (b, r), error
    return best


def band_key(sig, band, rows):
    h = 0xCBF29CE484222325
    data = band.to_bytes(4, "little") + b"".join(
        v.to_bytes(8, "little") for v in sig[band * rows:band * rows + rows])
    for x in data:
        h = ((h ^ x) * 0x100000001B3) & MASK
    return h


def candidates(sigs, bands, rows):
    """Index pairs (i < j) sharing a key in some band among the first of each
    signature, and each copy with its first."""
    rep = representatives(sigs)
    out = {(rep[i], i) for i in range(len(sigs)) if rep[i] != i}
    for band in range(bands):
        buckets = defaultdict(list)
        for i, sig in enumerate(sigs):
            if rep[i] != i:
                continue
            buckets[band_key(sig, band, rows)].append(i)
        for members in buckets.values():
            for a in range(len(members)):
                for b in range(a + 1, len(members)):
                    out.add((members[a], members[b]))
    return out


def equal_slots(sigs):
    """{(i, j): number of equal slots} for every pair with at least one,
    found slot by slot rather than pair by pair."""
    counts = defaultdict(int)
    for slot in range(SLOTS):
        buckets = defaultdict(list)
        for i, sig in enumerate(sigs):
            buckets[sig[slot]].append(i)
        for members in buckets.values():
            for a in range(len(members)):
                for b in range(a + 1, len(members)):
                    counts[(members[a], members[b])] += 1
    return counts


def representatives(sigs):
    """For each signature, the index of the first one equal to it."""
    first = {}
    return [first.setdefault(tuple(s), i) for i, s in enumerate(sigs)]


def exact_pairs(sigs, t):
    """Every pair at or above t, with its estimate, as the search reports them:
    a copy (same signature as an earlier document) pairs with that first
    document only, at 1.0; the first documents pair among themselves."""
    rep = representatives(sigs)
    firsts = [i for i in range(len(sigs)) if rep[i] == i]
    out = {(rep[i], i): 1.0 for i in range(len(sigs)) if rep[i] != i}
    for (a, b), c in equal_slots([sigs[i] for i in firsts]).items():
        if c / SLOTS >= t:
            out[(firsts[a], firsts[b])] = c / SLOTS
    return out


# --- running the tool -------------------------------------------------------

def fingerprints(cli, paths, *options):
    """[(path, words, signature as 128 ints)] in document order."""
    out = subprocess.run([cli, "fingerprint", "-q", *options, *paths], check=True,
                         capture_output=True).stdout.decode()
    result = []
    for line in out.splitlines():
        r = json.loads(line)
        hexsig = r["signature"]
        result.append((r.get("path", r.get("id")), r["words"],
                       [int(hexsig[16 * i:16 * i + 16], 16) for i in range(SLOTS)]))
    return result


def dedup(cli, paths, *options):
    """(pairs {(a, b): similarity}, clusters [[names]], stats dict)."""
    proc = subprocess.run([cli, "dedup", "-q", "--stats", *options, *paths],
                          capture_output=True)
    if proc.returncode != 0:
        raise RuntimeError("dedup failed: " + proc.stderr.decode())
    pairs, clusters = {}, []
    for line in proc.stdout.decode().splitlines():
        r = json.loads(line)
        if r["type"] in ("pair", "candidate"):
            pairs[(r["a"], r["b"])] = r["similarity"]
        elif r["type"] == "cluster":
            clusters.append(r["documents"])
    stats = json.loads(proc.stderr.decode().splitlines()[-1])
    return pairs, clusters, stats


def measure(cli, docs, threshold, jobs, seed):
    with tempfile.TemporaryDirectory() as folder:
        size = generate(folder, docs, seed)
        start = time.monotonic()
        pairs, clusters, stats = dedup(cli, [folder], "-t", str(threshold), "-j", str(jobs))
        wall = time.monotonic() - start
        fps = fingerprints(cli, [folder])
        names = [p for p, _, _ in fps]
        exact = exact_pairs([s for _, _, s in fps], threshold)
        exact_named = {(names[a], names[b]) for a, b in exact}
        found = exact_named & set(pairs)
        print("documents %d, %.1f MiB, threshold %s, %d x %d bands, jobs %d"
              % (docs, size / 2**20, threshold, stats["bands"], stats["rows"], jobs))
        print("pairs at or above the threshold: %d exhaustive, %d found by bands, %d clusters"
              % (len(exact_named), len(pairs), len(clusters)))
        print("recall %.4f, candidates %d, false pairs %d"
              % (len(found) / max(1, len(exact_named)), stats["candidates"],
                 len(set(pairs) - exact_named)))
        print("dedup %.2f s wall (fingerprinting %.2f s, matching %.3f s): %.0f documents/s, "
              "%.1f MiB/s" % (wall, stats["fingerprint_seconds"], stats["match_seconds"],
                             docs / wall, size / 2**20 / wall))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cli", required=True)
    ap.add_argument("--docs", type=int, default=10000)
    ap.add_argument("--threshold", type=float, default=0.8)
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--seed", type=int, default=7)
    args = ap.parse_args()
    measure(args.cli, args.docs, args.threshold, args.jobs, args.seed)


if __name__ == "__main__":
    main()
