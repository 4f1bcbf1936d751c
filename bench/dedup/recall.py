#!/usr/bin/env python3
"""Recall and precision of found pairs against reference pairs.

  recall.py REFERENCE FOUND

Each argument is a pair listing in any of the forms the benchmark produces:
a `vorn-text dedup --format csv` file (rows "pair,CLUSTER,A,B,SIMILARITY"),
a folder of Spark JSON lines parts ({"a":..,"b":..}), or a folder of CSV
parts with the header "a,b,similarity". Pairs are unordered. Prints one JSON
line: reference, found, common, recall, precision.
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


def pairs(path):
    return {(a, b) if a < b else (b, a) for a, b in rows(path)}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2])
    reference, found = pairs(sys.argv[1]), pairs(sys.argv[2])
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
