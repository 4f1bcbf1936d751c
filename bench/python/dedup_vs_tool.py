"""vorn_text.dedup against vorn-text dedup on the same texts: time, peak
memory and removals, measured in one run.

    python bench/python/dedup_vs_tool.py --cli build/default/cli/vorn-text \
        [--docs 1000000] [--kinds distinct,copies,variants,same] [--work DIR]

Each collection is written twice, as JSON lines for the tool and as
NUL-separated texts for Python, which reads them in batches of 10,000 (only
signatures are kept, as the tool keeps them). "same" is one text repeated.
Both sides run as whole processes under GNU time with two threads; the
removals (document, kept, similarity) must be equal. "in-process" is the
Python side's reading and dedup() alone, without starting the interpreter
and importing numpy, which is most of a small run.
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

PYTHON_SIDE = r"""
import sys, time, numpy as np, vorn_text
path, out = sys.argv[1], sys.argv[2]
started = time.perf_counter()
def batches(size=10000):
    rest = b""
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 24)
            if not block:
                break
            parts = (rest + block).split(b"\0")
            rest = parts.pop()
            for k in range(0, len(parts), size):
                yield parts[k:k + size]
    if rest:
        yield [rest]
r = vorn_text.dedup(batches(), 0.8, threads=2, pairs=False)
with open(out + ".seconds", "w") as f:
    f.write(repr(time.perf_counter() - started))
with open(out, "w") as f:
    for i in np.flatnonzero(~r.keep).tolist():
        f.write("%d %d %r\n" % (i, r.kept_for[i], float(r.similarity[i])))
"""


def timed(cmd):
    """(wall seconds, CPU seconds, peak resident MB) of one whole process."""
    fd, report = tempfile.mkstemp()
    os.close(fd)
    subprocess.run(["/usr/bin/time", "-o", report, "-f", "%e %U %S %M", *cmd], check=True,
                   stdout=subprocess.DEVNULL)
    with open(report) as f:
        wall, user, system, kb = f.read().split()[-4:]
    os.remove(report)
    return float(wall), float(user) + float(system), int(kb) / 1024


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cli", required=True)
    p.add_argument("--docs", type=int, default=1000000)
    p.add_argument("--kinds", default="distinct,copies,variants,same")
    p.add_argument("--work", default=None)
    a = p.parse_args()
    work = a.work or tempfile.mkdtemp(prefix="vorn-pybench-")
    os.makedirs(work, exist_ok=True)
    print("| collection | docs | tool s (CPU s) | tool MB | Python s (CPU s) | in-process s | Python MB |"
          " time ratio | in-process ratio | memory ratio | removals equal |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for kind in a.kinds.split(","):
        texts = (["The same text, kept once and removed everywhere else."] * a.docs if kind == "same"
                 else generate.collection(kind, a.docs, 16))
        jsonl, nul = os.path.join(work, kind + ".jsonl"), os.path.join(work, kind + ".txt")
        with open(jsonl, "w", encoding="utf-8") as f:
            for t in texts:
                f.write(json.dumps({"text": t}) + "\n")
        with open(nul, "wb") as f:
            f.write(b"\0".join(t.encode() for t in texts))
        del texts
        tool_out, py_out = os.path.join(work, kind + ".tool"), os.path.join(work, kind + ".py")
        tw, tc, tm = timed([a.cli, "dedup", "-q", "-j", "2", "--jsonl", "--show", "removed",
                            "-o", tool_out, jsonl])
        pw, pc, pm = timed([sys.executable, "-c", PYTHON_SIDE, nul, py_out])
        with open(tool_out) as f:
            tool = ["%d %d %r" % (int(r["document"].rsplit(":", 1)[1]) - 1,
                                  int(r["kept"].rsplit(":", 1)[1]) - 1, float(r["similarity"]))
                    for r in map(json.loads, f)]
        with open(py_out) as f:
            py = f.read().splitlines()
        with open(py_out + ".seconds") as f:
            inside = float(f.read())
        print(f"| {kind} | {a.docs:,} | {tw:.2f} ({tc:.2f}) | {tm:.0f} | {pw:.2f} ({pc:.2f}) | {inside:.2f} |"
              f" {pm:.0f} | {pw / tw:.2f} | {inside / tw:.2f} | {pm / tm:.2f} | {tool == py} ({len(tool):,}) |",
              flush=True)


if __name__ == "__main__":
    main()
