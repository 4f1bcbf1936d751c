#!/usr/bin/env python3
"""Prints the benchmark's tables (Markdown) from run.sh's results.jsonl.

  summary.py RESULTS.jsonl [LOAD.txt]
"""
import json
import statistics
import sys

KINDS = ["distinct", "copies", "variants"]
LABEL = {"distinct": "(a) distinct", "copies": "(b) 30% copies", "variants": "(c) 20% variants"}


def first(rows, **match):
    for r in rows:
        if all(r.get(k) == v for k, v in match.items()):
            return r
    return None


def mb(kb):
    return f"{kb / 1024:.0f}"


def spark_table(rows, timed, size, mtool, rec):
    """The job beside MLlib on the collections of SIZE documents; REC gives the reference pairs."""
    print(f"\n{size:,} documents per collection" + ("" if rec else ", timed only (no reference at this size)") + ":\n")
    print("| collection | job s | job CPU s | job peak MB | job shuffle MB | MLlib s | MLlib CPU s | MLlib peak MB"
          " | MLlib shuffle MB | MLlib s / job s" + (" | reference pairs: exhaustive / exact |" if rec else " |"))
    print("|---|---|---|---|---|---|---|---|---|---" + ("|---|" if rec else "|"))
    for kind in KINDS:
        j = first(timed, tool="spark-job", kind=kind, docs=size)
        js = first(rows, summary_of="spark-job", kind=kind, docs=size)
        m = first(timed, tool=mtool, kind=kind, docs=size)
        ms = first(rows, summary_of=mtool, kind=kind, docs=size)
        if not (j and js and m):
            continue
        stopped = m.get("stopped") or ms is None
        more = "> " if stopped else ""
        cells = [LABEL[kind], f"{j['wall_s']:.1f}", f"{j['cpu_s']:.1f}", mb(j["peak_kb"]),
                 f"{js['shuffle_bytes'] / 1e6:.1f}",
                 f"{more}{m['wall_s']:.1f}" + (" (stopped)" if stopped else ""),
                 # A stopped run's CPU time and memory are what it reached before the stop.
                 f"{more}{m['cpu_s']:.1f}", f"{more}{mb(m['peak_kb'])}",
                 "—" if stopped else f"{ms['shuffle_bytes'] / 1e6:.1f}",
                 f"{more}{m['wall_s'] / j['wall_s']:.2f}"]
        if rec:
            cells.append(f"{rec('spark-job', kind, 'exhaustive')['reference']:,}"
                         f" / {rec('spark-job', kind, 'exact')['reference']:,}")
        print("| " + " | ".join(cells) + " |")
    jb = first(timed, tool="spark-job", kind="distinct", docs=size)
    got = {k: first(timed, tool="spark-job", kind=k, docs=size) for k in KINDS[1:]}
    if jb and all(got.values()):
        print("\nThe job's cost relative to (a):", ", ".join(
            f"{LABEL[k]} time {got[k]['wall_s'] / jb['wall_s']:.2f},"
            f" memory {got[k]['peak_kb'] / jb['peak_kb']:.2f}" for k in KINDS[1:]))


def cleaning_table(rows, timed):
    """The job's cleaning run beside its run that lists every pair, each as a ratio to (a); a run
    missing (--clean-only, or stopped) leaves its rows out."""
    for size in sorted({r["docs"] for r in timed if r["tool"] == "spark-job-clean"}):
        runs = {}
        for tool in ("spark-job-clean", "spark-job"):
            for kind in KINDS:
                t = first(timed, tool=tool, kind=kind, docs=size)
                s = first(rows, summary_of=tool, kind=kind, docs=size)
                if t and s:
                    runs[tool, kind] = (t, s)
        if ("spark-job-clean", "distinct") not in runs:
            continue
        print(f"\nThe Spark job on {size:,} documents per collection, local[2]: cleaning (`--show removed`)"
              " and listing every pair (`--show all`); ratios to (a) in brackets:\n")
        print("| collection | run | s | CPU s | peak MB | shuffle MB | removed | compared or candidates |")
        print("|---|---|---|---|---|---|---|---|")
        for tool, name in (("spark-job-clean", "cleaning"), ("spark-job", "all pairs")):
            if (tool, "distinct") not in runs:
                continue
            ta, sa = runs[tool, "distinct"]
            for kind in KINDS:
                if (tool, kind) not in runs:
                    continue
                t, s = runs[tool, kind]
                def cell(v, base, fmt):
                    return fmt.format(v) + ("" if kind == "distinct" else f" ({v / max(base, 1e-9):.2f}×)")
                print(f"| {LABEL[kind]} | {name} | {cell(t['wall_s'], ta['wall_s'], '{:.1f}')}"
                      f" | {cell(t['cpu_s'], ta['cpu_s'], '{:.1f}')}"
                      f" | {cell(t['peak_kb'] / 1024, ta['peak_kb'] / 1024, '{:.0f}')}"
                      f" | {cell(s['shuffle_bytes'] / 1e6, sa['shuffle_bytes'] / 1e6, '{:.1f}')}"
                      f" | {s['removed']:,} | {s['candidates']:,} |")


def parquet_table(rows, timed):
    """The job's cleaning run from Parquet beside MLlib on the same file, and their ratio."""
    for size in sorted({r["docs"] for r in timed if r["tool"] == "spark-job-parquet"}):
        mtool = next((r["tool"] for r in timed if r["kind"] == "mixed" and r["tool"].startswith("mllib")), None)
        j = first(timed, tool="spark-job-parquet", kind="mixed", docs=size)
        js = first(rows, summary_of="spark-job-parquet", kind="mixed", docs=size)
        m = first(timed, tool=mtool, kind="mixed", docs=size)
        ms = first(rows, summary_of=mtool, kind="mixed", docs=size)
        if not (j and js and m):
            continue
        stopped = m.get("stopped") or ms is None
        more = "> " if stopped else ""
        print(f"\n{size:,} Parquet rows, the three kinds mixed, local[2], back to back: the job's cleaning run"
              f" (`--input-format parquet --show removed --write-kept-rows`) and MLlib with {mtool[7:]} tables:\n")
        print("| run | s | CPU s | peak MB | shuffle MB | shuffle bytes per row | found |")
        print("|---|---|---|---|---|---|---|")
        print(f"| job | {j['wall_s']:.1f} | {j['cpu_s']:.1f} | {mb(j['peak_kb'])} | {js['shuffle_bytes'] / 1e6:.1f}"
              f" | {js['shuffle_bytes'] / size:,.0f} | {js['removed']:,} removed |")
        if stopped:
            # A stopped run printed no summary: its shuffle and pairs are unknown.
            print(f"| MLlib | > {m['wall_s']:.1f} (stopped) | > {m['cpu_s']:.1f} | {mb(m['peak_kb'])}"
                  " | — | — | — |")
        else:
            print(f"| MLlib | {m['wall_s']:.1f} | {m['cpu_s']:.1f} | {mb(m['peak_kb'])}"
                  f" | {ms['shuffle_bytes'] / 1e6:.1f} | {ms['shuffle_bytes'] / size:,.0f} | {ms['pairs']:,} pairs |")
        print(f"\nMLlib over the job: time {more}{m['wall_s'] / j['wall_s']:.2f},"
              f" CPU {more}{m['cpu_s'] / j['cpu_s']:.2f}")


def main():
    rows = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
    if len(sys.argv) > 2:
        for line in open(sys.argv[2], encoding="utf-8"):
            print(line.rstrip())
        print()
    timed = [r for r in rows if "wall_s" in r and "tool" in r]
    if not any(r["tool"] == "cli-j1" for r in timed):
        cleaning_table(rows, timed)
        parquet_table(rows, timed)
        return
    big = max(r["docs"] for r in timed if r["tool"] == "cli-j1")

    print(f"vorn-text dedup, {big:,} documents per collection, the removals that clean it written as CSV"
          " (`--show removed`):\n")
    print("| collection | -j 2 s | -j 2 CPU s | -j 2 peak MB | -j 1 s | -j 1 CPU s | -j 1 peak MB"
          " | -j 2 time, CPU, memory / (a) | -j 1 time, CPU, memory / (a) |")
    print("|---|---|---|---|---|---|---|---|---|")
    base = {j: first(timed, tool=f"cli-j{j}", kind="distinct", docs=big) for j in (1, 2)}
    for kind in KINDS:
        r = {j: first(timed, tool=f"cli-j{j}", kind=kind, docs=big) for j in (1, 2)}
        cells = [LABEL[kind]]
        for j in (2, 1):
            cells += [f"{r[j]['wall_s']:.1f}", f"{r[j]['cpu_s']:.1f}", mb(r[j]["peak_kb"])]
        for j in (2, 1):
            cells.append(f"{r[j]['wall_s'] / max(base[j]['wall_s'], 0.01):.2f},"
                         f" {r[j]['cpu_s'] / max(base[j]['cpu_s'], 0.01):.2f},"
                         f" {r[j]['peak_kb'] / base[j]['peak_kb']:.2f}")
        print("| " + " | ".join(cells) + " |")
    for tool, what in (("cli-linear", "`--linear --show removed` (each bucket's members paired with its first member)"),
                       ("cli-pairs", "every pair, cluster and removal (`--show all`, the default)")):
        got = {k: first(timed, tool=tool, kind=k, docs=big) for k in KINDS}
        if all(got.values()):
            print(f"\n{what}, -j 2: " + ", ".join(
                f"{LABEL[k]} {got[k]['wall_s']:.1f} s, {got[k]['cpu_s']:.1f} s CPU, {mb(got[k]['peak_kb'])} MB"
                f" ({got[k]['wall_s'] / max(got['distinct']['wall_s'], 0.01):.2f}x,"
                f" {got[k]['cpu_s'] / max(got['distinct']['cpu_s'], 0.01):.2f}x CPU,"
                f" {got[k]['peak_kb'] / got['distinct']['peak_kb']:.2f}x memory of (a))" for k in KINDS))

    libs = [r for r in rows if r.get("summary_of") == "library"]
    clis = [r for r in timed if r["tool"] == "cli-j2" and r["kind"] == "distinct" and r["docs"] == big][1:]
    if libs and clis:
        print(f"\nThroughput on (a), {big:,} documents: one thread calling the library on texts in memory,"
              " against the whole `vorn-text dedup -j 2` (reading, fingerprinting, banding, output), back to back:\n")
        print("| run | library docs/s | library CPU s | dedup -j 2 docs/s | dedup CPU s | docs/s ratio | CPU ratio |")
        print("|---|---|---|---|---|---|---|")
        ratios, cpus = [], []
        for i, (lib, cli) in enumerate(zip(libs, clis), 1):
            rate = big / max(cli["wall_s"], 0.01)  # GNU time shows hundredths
            ratios.append(rate / lib["docs_per_s"])
            cpus.append(cli["cpu_s"] / max(lib["cpu_s"], 0.001))
            print(f"| {i} | {lib['docs_per_s']:,.0f} | {lib['cpu_s']:.1f} | {rate:,.0f} | {cli['cpu_s']:.1f}"
                  f" | {ratios[-1]:.2f} | {cpus[-1]:.2f} |")
        print(f"\nmedian docs/s ratio {statistics.median(ratios):.2f}; median CPU ratio (tool CPU over library CPU)"
              f" {statistics.median(cpus):.2f}")

    jobs = [r for r in timed if r["tool"] == "spark-job"]
    if not jobs:
        return
    cleaning_table(rows, timed)
    choice = next(r for r in rows if "mllib_tables" in r)
    t = choice["mllib_tables"]
    mtool = f"mllib-t{t}"

    def rec(tool, kind, against):
        return first(rows, tool=tool, kind=kind, against=against)

    # The size with the exhaustive reference decides recall and MLlib's table count; any
    # other size is timed only.
    n = next(r["docs"] for r in rows if r.get("tool") == "spark-job" and "against" in r)
    reached = rec(mtool, "variants", "exact")["recall"] >= choice["job_recall"]
    print(f"\nSpark in local[2]; MLlib MinHashLSH with {t} hash tables"
          f" ({'the fewest tried whose recall of the exact pairs reaches' if reached else 'the most tried; none reached'}"
          f" the job's recall on (c), {choice['job_recall']}, on the {n:,}-document collections)."
          f" Recall against `vorn-text dedup --exhaustive` (estimate at or above 0.8) and against the pairs of"
          f" exact shingle Jaccard at or above 0.8, on the {n:,}-document collections only, counted between"
          " groups of identical signatures (a copy is paired with one member of its group).")
    for size in sorted({r["docs"] for r in jobs}, key=lambda d: d != n):
        spark_table(rows, timed, size, mtool, rec if size == n else None)
    parquet_table(rows, timed)

    print(f"\nRecall (precision) on (c), {n:,} documents, against --exhaustive and against the exact pairs:\n")
    print("| search | against --exhaustive | against exact | seconds |")
    print("|---|---|---|---|")
    tools = ["cli-j2", "cli-exact", "spark-job"] + sorted(
        {r["tool"] for r in rows if r.get("against") and r["tool"].startswith("mllib")},
        key=lambda x: int(x[7:]))
    for tool in tools:
        e, x = rec(tool, "variants", "exhaustive"), rec(tool, "variants", "exact")
        if e is None:
            continue
        w = first(timed, tool=tool, kind="variants", docs=n)
        name = {"cli-j2": "vorn-text dedup -j 2", "cli-exact": "vorn-text dedup --verify exact", "spark-job": "Spark job"}.get(tool, f"MLlib, {tool[7:]} tables")
        print(f"| {name} | {e['recall']} ({e['precision']}) | {x['recall']} ({x['precision']}) | {w['wall_s']:.1f} |")


if __name__ == "__main__":
    main()
