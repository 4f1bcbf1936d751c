#!/usr/bin/env python3
"""Recall and precision of found pairs against reference pairs.

  recall.py REFERENCE FOUND [COPIES]

Each argument is a pair listing in any of the forms the benchmark produces:
a `vorn-text dedup --format csv` file (rows "pair,CLUSTER,A,B,SIMILARITY"),
a folder of Spark JSON lines parts ({"a":..,"b":..}), or a folder of CSV
parts with the header "a,b,similarity". Pairs are unordered. Prints one JSON
line: reference, found, common, recall, precision. With COPIES (reference.py),
each document stands for its group of identical signatures and pairs inside
a group are left out: a search may pair a copy with one member of its group
only, which says the same.
"""
import glob
import json
import os
import sys


def rows(path):
    if os.path.isdir(path):
        for part in sorted(glob.glob(os.path.join(path, "part-*"))):
            with open(part, encoding="utf-8") as f:
                for line in f:
                    line = line.rstrip("\n")
                    if not line or line.startswith("a,b"):
                        continue
                    if line.startswith("{"):
                        record = json.loads(line)
                        yield record["a"], record["b"]
                    else:
                        a, b, _ = line.split(",", 2)
                        yield a, b
        return
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(",")
            if fields[0] == "pair":
                yield fields[2], fields[3]


def pairs(path, group):
    out = set()
    for a, b in rows(path):
        a, b = group.get(a, a), group.get(b, b)
        if a != b:
            out.add((a, b) if a < b else (b, a))
    return out


def groups(path):
    with open(path, encoding="utf-8") as f:
        return dict(line.rstrip("\n").split(",") for line in f if line.strip())


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.strip().splitlines()[2])
    group = groups(sys.argv[3]) if len(sys.argv) == 4 else {}
    reference, found = pairs(sys.argv[1], group), pairs(sys.argv[2], group)
    common = len(reference & found)
    print(json.dumps({
        "reference": len(reference),
        "found": len(found),
        "common": common,
        "recall": round(common / len(reference), 4) if reference else 1.0,
        "precision": round(common / len(found), 4) if found else 1.0,
    }))


if __name__ == "__main__":
    main()
