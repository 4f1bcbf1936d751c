"""vorn_text.dedup over JSON lines under a memory budget: peak resident set and removals.

    python bench/python/dedup_budget.py --memory 1G --temp-dir DIR \
        [--tool-output removed.jsonl] FILE.jsonl...

Texts are read with json.loads in batches of 10,000 ("text" field) and given
to vorn_text.dedup(threads=2, pairs=False). Prints CPU and wall time of the
call, the process's peak resident set and the number removed. With
--tool-output, the removal lines `vorn-text dedup --jsonl --show removed`
wrote for the same files in the same order (documents named FILE:LINE) are
compared with the call's: same removed rows, same kept rows, same
similarities.
"""
from __future__ import annotations

import argparse
import json
import resource
import time

import vorn_text


def batches(paths, size=10000):
    batch = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for line in f:
                batch.append(json.loads(line)["text"])
                if len(batch) == size:
                    yield batch
                    batch = []
    if batch:
        yield batch


def tool_removals(output, paths):
    start, n = {}, 0
    for path in paths:
        start[path] = n
        with open(path, "rb") as f:
            n += sum(1 for _ in f)
    found = []
    with open(output, encoding="utf-8") as f:
        for line in f:
            r = json.loads(line)
            rows = []
            for name in (r["document"], r["kept"]):
                path, number = name.rsplit(":", 1)
                rows.append(start[path] + int(number) - 1)
            found.append((rows[0], rows[1], float(r["similarity"])))
    return sorted(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="+")
    parser.add_argument("--memory", default=None, help="memory= of the call (default: its own)")
    parser.add_argument("--temp-dir", default=None)
    parser.add_argument("--tool-output", default=None)
    args = parser.parse_args()
    wall, cpu = time.monotonic(), time.process_time()
    r = vorn_text.dedup(batches(args.files), memory=args.memory, temp_dir=args.temp_dir,
                        threads=2, pairs=False)
    cpu, wall = time.process_time() - cpu, time.monotonic() - wall
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    removed = (~r.keep).nonzero()[0]
    print(f"rows={len(r.keep)} cpu={cpu:.1f}s wall={wall:.1f}s peak={peak}KiB removed={len(removed)}")
    if args.tool_output:
        mine = sorted((int(d), int(r.kept_for[d]), float(r.similarity[d])) for d in removed)
        same = mine == tool_removals(args.tool_output, args.files)
        print("same removals as the tool" if same else "removals DIFFER from the tool's")
        if not same:
            raise SystemExit(1)


if __name__ == "__main__":
    main()
