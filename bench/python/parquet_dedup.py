"""python -m vorn_text dedup on a Parquet file against vorn-text dedup --jsonl
on the same rows: time, peak memory and kept rows, measured in one run.

    python bench/python/parquet_dedup.py --cli build/default/cli/vorn-text \
        [--docs 1000000] [--jobs 2] [--work DIR] [--reuse]

The rows are bench/dedup/generate.py texts, its kinds mixed in equal shares
(distinct pages, exact copies, one-word variants), each with an id and a
number column; the Parquet file has row groups of 65,536 rows. Both sides run
as whole processes under GNU time (/usr/bin/time) with the same threads:
their "removed" lines must be equal, and so must the ids of the rows each
writes as kept (the tool's --write-kept records, the command's --output
Parquet files). Peak memory is stated beside the texts' size: the command
keeps the signatures (about 1 KiB a row) and one row group's rows at a time,
not the texts. --reuse takes the rows already in --work (rows.parquet and
rows.jsonl of the same --docs) instead of writing them again.
"""
from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dedup"))
import generate  # noqa: E402


def timed(cmd, stdout):
    """(wall seconds, CPU seconds, peak resident MB) of one whole process."""
    fd, report = tempfile.mkstemp()
    os.close(fd)
    with open(stdout, "w") as out:
        subprocess.run(["/usr/bin/time", "-o", report, "-f", "%e %U %S %M", *cmd], check=True, stdout=out)
    with open(report) as f:
        wall, user, system, kb = f.read().split()[-4:]
    os.remove(report)
    return float(wall), float(user) + float(system), int(kb) / 1024


def write_rows(work, docs):
    import pyarrow as pa
    import pyarrow.parquet as pq

    kinds = ["distinct", "copies", "variants"]
    texts = []
    for k, kind in enumerate(kinds):
        share = docs // len(kinds) + (1 if k < docs % len(kinds) else 0)
        texts += generate.collection(kind, share, 16 + k)
    ids = [f"row-{i}" for i in range(docs)]
    parquet, jsonl = os.path.join(work, "rows.parquet"), os.path.join(work, "rows.jsonl")
    pq.write_table(pa.table({"id": ids, "text": texts, "n": list(range(docs))}), parquet,
                   row_group_size=65536)
    with open(jsonl, "w", encoding="utf-8") as f:
        for i, t in zip(ids, texts):
            f.write(json.dumps({"id": i, "text": t}) + "\n")
    return parquet, jsonl, sum(len(t.encode()) for t in texts)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cli", required=True)
    p.add_argument("--docs", type=int, default=1000000)
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--work", default=None)
    p.add_argument("--reuse", action="store_true")
    a = p.parse_args()
    import pyarrow as pa
    import pyarrow.compute  # noqa: F401
    import pyarrow.parquet as pq

    work = a.work or tempfile.mkdtemp(prefix="vorn-parquet-bench-")
    os.makedirs(work, exist_ok=True)
    if a.reuse:
        parquet, jsonl = os.path.join(work, "rows.parquet"), os.path.join(work, "rows.jsonl")
        f = pq.ParquetFile(parquet)
        if f.metadata.num_rows != a.docs:
            sys.exit(f"{parquet} holds {f.metadata.num_rows} rows, not {a.docs}")
        text_bytes = sum(pa.compute.sum(pa.compute.binary_length(b.column(0))).as_py()
                         for b in f.iter_batches(columns=["text"]))
    else:
        parquet, jsonl, text_bytes = write_rows(work, a.docs)
    tool_out, mine_out = os.path.join(work, "tool.jsonl"), os.path.join(work, "python.jsonl")
    tool_kept, mine_kept = os.path.join(work, "tool-kept.jsonl"), os.path.join(work, "kept")
    tool = timed([a.cli, "dedup", "--jsonl", "--id-field", "id", "--show", "removed", "-q", "-j", str(a.jobs),
                  "--write-kept", tool_kept, jsonl], tool_out)
    mine = timed([sys.executable, "-m", "vorn_text", "dedup", parquet, "--text-column", "text",
                  "--id-column", "id", "--show", "removed", "-q", "-j", str(a.jobs), "--output", mine_kept,
                  "--overwrite"], mine_out)
    with open(tool_out) as f, open(mine_out) as g:
        removed = f.read()
        same_removed = removed == g.read()
    with open(tool_kept) as f:
        tool_ids = [json.loads(line)["id"] for line in f]
    mine_ids = pq.read_table(mine_kept, columns=["id"]).column("id").to_pylist()
    print(f"{a.docs:,} rows, {text_bytes / 2**20:,.1f} MiB of text, {removed.count(chr(10)):,} removed,"
          f" {len(mine_ids):,} kept, {a.jobs} threads")
    print("| side | wall s | CPU s | peak MB | rows/s |")
    print("|---|---|---|---|---|")
    for name, (wall, cpu, mb) in (("vorn-text dedup --jsonl", tool), ("python -m vorn_text dedup", mine)):
        print(f"| {name} | {wall:.2f} | {cpu:.2f} | {mb:.0f} | {a.docs / wall:,.0f} |")
    print(f"removed lines equal: {same_removed}; kept rows equal: {tool_ids == mine_ids}")
    return 0 if same_removed and tool_ids == mine_ids else 1


if __name__ == "__main__":
    sys.exit(main())
