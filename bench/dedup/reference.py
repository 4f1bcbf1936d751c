#!/usr/bin/env python3
"""Reference pairs from one exhaustive comparison at a lower threshold.

  reference.py COLLECTION.jsonl EXHAUSTIVE.csv THRESHOLD ESTIMATED.csv EXACT.csv COPIES.csv

EXHAUSTIVE.csv is `vorn-text dedup --exhaustive --format csv` run with a
threshold well below THRESHOLD (0.6 for 0.8: the estimate strays by about
0.035, so no pair of exact Jaccard THRESHOLD falls that low). Writes the
pairs whose estimate is at least THRESHOLD (what `--exhaustive -t THRESHOLD`
reports) to ESTIMATED.csv, and those whose exact Jaccard of the shingle sets
is at least THRESHOLD to EXACT.csv, in the same form. The shingles are the
library's for ASCII text: three consecutive words of the lowercased text,
split at white space. COPIES.csv lists "id,first" for every document whose
signature another one holds too (estimate 1.0), naming the first such: the
searches pair a copy with one holder of its signature only, so recall.py
compares pairs between these groups.
"""
import json
import sys


def shingles(text):
    words = text.lower().split()
    width = min(3, len(words))
    return {" ".join(words[i:i + width]) for i in range(len(words) - width + 1)}


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__.strip().splitlines()[2])
    collection, exhaustive, threshold, estimated, exact, copies = sys.argv[1:]
    threshold = float(threshold)
    rows = []
    wanted = set()
    with open(exhaustive, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(",")
            if fields[0] == "pair":
                rows.append((fields[2], fields[3], float(fields[4])))
                wanted.update(fields[2:4])
    sets = {}
    with open(collection, encoding="utf-8") as f:
        for line in f:
            record = json.loads(line)
            if record["id"] in wanted:
                sets[record["id"]] = shingles(record["text"])
    with open(estimated, "w", encoding="utf-8") as est, open(exact, "w", encoding="utf-8") as ex:
        for a, b, similarity in rows:
            if similarity >= threshold:
                est.write(f"pair,,{a},{b},{similarity}\n")
            sa, sb = sets[a], sets[b]
            jaccard = len(sa & sb) / len(sa | sb)
            if jaccard >= threshold:
                ex.write(f"pair,,{a},{b},{jaccard}\n")
    parent = {}

    def find(x):
        while parent.get(x, x) != x:
            x = parent[x]
        return x

    for a, b, similarity in rows:
        if similarity == 1.0:
            ra, rb = find(a), find(b)
            if ra != rb:
                parent[max(ra, rb)] = min(ra, rb)
    with open(copies, "w", encoding="utf-8") as f:
        for x in sorted(parent):
            f.write(f"{x},{find(x)}\n")


if __name__ == "__main__":
    main()
