#!/usr/bin/env python3
"""Writes one Parquet file (columns id, text) holding the three benchmark kinds
mixed: a third each of generate.py's distinct, copies and variants
collections, shuffled together. Needs pyarrow.

  mix_parquet.py OUTPUT.parquet --docs N [--seed S]

Each kind is drawn from its own seed: from one seed the kinds would open with
the same texts, and the mix would hold copies no kind put there. Ids name
the kind (a…, b…, c…), so results can be split back by kind.
"""
import argparse
import os
import random
import sys

import pyarrow as pa
import pyarrow.parquet as pq

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from generate import collection  # noqa: E402

KINDS = (("distinct", "a"), ("copies", "b"), ("variants", "c"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--docs", type=int, required=True)
    parser.add_argument("--seed", type=int, default=16)
    parser.add_argument("--row-group", type=int, default=20000,
                        help="rows per row group, so that Spark reads the file in many splits")
    args = parser.parse_args()
    if args.docs < 600:
        parser.error("--docs must be at least 600 (200 per kind)")
    rows = []
    width = len(str(args.docs - 1))
    for k, (kind, prefix) in enumerate(KINDS):
        n = args.docs // 3 + (args.docs % 3 if k == 0 else 0)
        rows += [(f"{prefix}{i:0{width}d}", text)
                 for i, text in enumerate(collection(kind, n, args.seed + k))]
    random.Random(args.seed).shuffle(rows)
    table = pa.table({"id": [r[0] for r in rows], "text": [r[1] for r in rows]})
    tmp = args.output + ".part"
    pq.write_table(table, tmp, row_group_size=args.row_group)
    os.replace(tmp, args.output)


if __name__ == "__main__":
    main()
